#include "channels/channeldatabase.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

#include <atomic>

namespace {

const QString databaseSubPath = QStringLiteral("Torvak/Quintrel/channels.db");

// Column values as the database stores them; NULL and missing columns read as 0 or "".
quint32 toId(const QVariant &value)
{
    return quint32(value.toLongLong() & 0xFFFFFFFF);
}

QString toText(const QVariant &value)
{
    return value.toString().trimmed();
}

// Reads `display_base` columns by name, so their order and any extra columns do not matter.
class DisplayBaseRow
{
public:
    explicit DisplayBaseRow(const QSqlQuery &query) : m_query(query), m_record(query.record()) {}

    QVariant operator[](const char *column) const
    {
        const int index = m_record.indexOf(QLatin1String(column));
        return index < 0 ? QVariant() : m_query.value(index);
    }

private:
    const QSqlQuery &m_query;
    QSqlRecord m_record;
};

// A table that cannot be read, or only in part, leaves channels without their names, units and
// colours; the log says which file and why, since nothing else will.
void reportReadError(const QSqlQuery &query, const QSqlDatabase &db, const char *table)
{
    if (!query.lastError().isValid())
        return;
    qWarning().noquote() << QStringLiteral("Channel database %1: reading the table %2 failed (%3)")
                                .arg(db.databaseName(), QLatin1String(table),
                                     query.lastError().text());
}

ChannelProperties readDisplayBase(const DisplayBaseRow &row)
{
    ChannelProperties p;
    p.set_name(toText(row["name"]));
    p.set_abbreviation(toText(row["abbreviation"]));
    p.set_units(toText(row["units"]));
    p.set_color(QColor::fromString(toText(row["color"])));
    p.set_quantity(toText(row["quantity"]));
    p.set_category(toText(row["category"]));
    p.set_decPlaces(row["dec_places"].toInt());
    p.set_displayMin(row["display_min"].toDouble());
    p.set_displayMax(row["display_max"].toDouble());
    p.set_warningMin(row["warning_min"].toDouble());
    p.set_warningMax(row["warning_max"].toDouble());
    p.set_interpolate(row["interpolate"].toLongLong() != 0);
    p.set_variableName(toText(row["variable_name"]));
    return p;
}

// Enumerated values are states: drawing a line between two of them means nothing, so an
// enumerated channel does not interpolate, whatever its row says.
void addEnumeration(TorvakId id, const QString &text, ChannelProperties &p,
                    ChannelDatabaseContents &out)
{
    if (text.isEmpty())
        return;
    p.set_interpolate(false);
    out.enumChannels.insert(id);
    out.enumIntToText.insert(id, parseEnumerationText(text));
}

void readCurrentChannels(const QSqlDatabase &db, ChannelDatabaseContents &out)
{
    QSqlQuery query(db);
    // A query that fails stays inactive: it yields no rows, and its error is reported after.
    query.exec(QStringLiteral("select * from display_base"));
    while (query.next()) {
        const DisplayBaseRow row(query);
        const TorvakId id = toId(row["qualified_id"]);
        ChannelProperties p = readDisplayBase(row);
        // A later row for the same id replaces the earlier one whole, enumeration included.
        out.enumChannels.remove(id);
        out.enumIntToText.remove(id);
        addEnumeration(id, row["enumeration_text"].toString(), p, out);
        out.channels.insert(id, p);
    }
    reportReadError(query, db, "display_base");
}

void readUpgradedLegacyIds(const QSqlDatabase &db, ChannelDatabaseContents &out)
{
    QSqlQuery query(db);
    query.exec(
        QStringLiteral("SELECT legacy_id, parameter_id, instance_id FROM legacy_id_upgrade"));
    while (query.next()) {
        const quint32 legacyId = toId(query.value(0));
        const quint32 current =
            TorvakId(quint16(toId(query.value(1)) & 0xFFFF), quint8(toId(query.value(2)) & 0xFF),
                     false, false, false, 0, 1)
                .raw();
        // Logs may name the legacy id even where the database describes it on its own.
        out.legacyIds.insert(legacyId, current);
        if (out.channels.contains(legacyId))
            continue;
        ChannelProperties p = out.channels.value(current);
        p.set_name(p.name() + legacyNameSuffix);
        out.channels.insert(legacyId, p);
    }
    reportReadError(query, db, "legacy_id_upgrade");
}

void readLegacyParameters(const QSqlDatabase &db, ChannelDatabaseContents &out)
{
    QSqlQuery query(db);
    query.exec(
        QStringLiteral("SELECT id, name, units, decplaces, enumeration_text FROM legacy_parameters "
                       "WHERE id NOT IN (SELECT legacy_id FROM legacy_id_upgrade)"));
    while (query.next()) {
        const TorvakId id = toId(query.value(0));
        if (out.channels.contains(id))
            continue;
        ChannelProperties p;
        p.set_name(toText(query.value(1)) + legacyNameSuffix);
        p.set_units(toText(query.value(2)));
        p.set_decPlaces(query.value(3).toInt());
        addEnumeration(id, query.value(4).toString(), p, out);
        out.channels.insert(id, p);
    }
    reportReadError(query, db, "legacy_parameters");
}

void readUnits(const QSqlDatabase &db, ChannelDatabaseContents &out)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("select symbol from units"));
    while (query.next())
        out.units.append(toText(query.value(0)));
    reportReadError(query, db, "units");
}

} // namespace

QString channelDatabasePath()
{
    const QString programData = QDir::fromNativeSeparators(qEnvironmentVariable("PROGRAMDATA"));
    if (!programData.isEmpty()) {
        const QString path = programData + QLatin1Char('/') + databaseSubPath;
        if (QFileInfo(path).isFile())
            return path;
    }
    const QString shared =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, databaseSubPath);
    if (!shared.isEmpty())
        return shared;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/channels.db");
}

QMap<int, QString> parseEnumerationText(const QString &text)
{
    QMap<int, QString> values;
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &rawPiece : pieces) {
        const QString piece = rawPiece.trimmed();
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        bool ok = false;
        const int value = piece.left(equals).trimmed().toInt(&ok, 10);
        if (!ok)
            continue;
        const QString valueText = piece.mid(equals + 1).trimmed();
        if (valueText.isEmpty())
            continue;
        values.insert(value, valueText);
    }
    return values;
}

std::optional<ChannelDatabaseContents> readChannelDatabase(const QString &path)
{
    // Opening a path where no file is lets SQLite create an empty database there.
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << QStringLiteral(
                                    "Channel database %1 not found: channels are shown by their "
                                    "ids and the names their logs give them")
                                    .arg(path);
        return std::nullopt;
    }

    // A connection of our own, so that no other user of Qt SQL's default connection is
    // disturbed; removed again once the rows are read.
    static std::atomic<int> serial{0};
    const QString connection = QStringLiteral("quintrel-channeldatabase-%1").arg(++serial);
    std::optional<ChannelDatabaseContents> contents;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            contents.emplace();
            readCurrentChannels(db, *contents);
            readUpgradedLegacyIds(db, *contents);
            readLegacyParameters(db, *contents);
            readUnits(db, *contents);
            db.close();
        } else {
            qWarning().noquote() << QStringLiteral("Channel database %1 could not be opened (%2)")
                                        .arg(path, db.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return contents;
}
