/*
 * Owns the user's formulas and functions: it edits them by list index, keeps them in a JSON store,
 * compiles them and computes their samples for a log. An edit is checked, its names are made legal
 * and unique, and the list is saved; updates then compile, which refreshes the diagnostics before
 * the changed lists are announced. Evaluation takes the compiled contexts by formula name and
 * returns samples by channel id, so unique names and a channel of its own for each formula hold
 * the parts together. Time budgets, the stop flag and broken-off contexts carry over between
 * compiling and evaluating through shared members.
 */
#include "mathchannels/mathchannelsmodel.h"

#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsevaluation.h"
#include "qtutil/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaMethod>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace {

// Written by toJson and demanded by storeRefusal: with another text here, the stores already on
// disk would be refused and set aside.
const QString modelTag = QStringLiteral("MathChannelsModel");
// The low 16 bits of an id. fromJson compares only these when it decides whether the stored
// highest id is ahead of the manager's.
constexpr TorvakId::Raw userCounterMask = 0xFFFF;

// The compiler's names and diagnostics are std::string in UTF-8. Map keys and lookups must both go
// through this conversion, or a formula would not find its own context and messages.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A stored id: a whole number that fits 32 bits, else 0.
TorvakId::Raw storedId(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double outside the target's range
    // is undefined. The negated form also turns away NaN. So 7 gives 7, while 7.5, -1 and
    // 4294967296 give 0.
    if (!(number >= 0 && number <= 4294967295.0) || number != std::floor(number))
        return 0;
    return TorvakId::Raw(number);
}

// A document that is not null is an object, so callers need to test only isNull. On failure
// `error` is written through without a check and must point to a string.
QJsonDocument parse(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QObject::tr("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return QJsonDocument();
    }
    if (!document.isObject()) {
        *error = QObject::tr("the document is not a JSON object");
        return QJsonDocument();
    }
    return document;
}

// Empty item texts become `base`, `base`1, ... as unique names among the items, in list order.
void nameUnnamedItems(QList<StringDoubleItem> &items, const QString &base)
{
    // The list is looked at again for each blank item, so names given earlier in the loop count as
    // taken. With base "input", the texts "", "input", "" become "input1", "input", "input2".
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].stringValue.isEmpty())
            items[i].stringValue = MathChannelsModel::uniqueItemName(base, items);
    }
}

// The reason a document is not a store this program can read, else empty.
QString storeRefusal(const QJsonObject &root)
{
    const QJsonValue tag = root.value(QStringLiteral("object"));
    if (!tag.isString() || tag.toString() != modelTag)
        return QObject::tr("it is not a math channel store");
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble())
        return QObject::tr("it has no version number");
    // Exactly 1 is accepted. Any other number makes the load set the file aside instead of reading
    // part of it and saving over the rest.
    if (version.toDouble() != 1.0)
        return QObject::tr("its version %1 is not 1").arg(version.toDouble());
    return QString();
}

// Adds to `unread` what of `stored` the reader leaves out, told by what is written back from
// it (`written`): keys it does not know, and values it cannot read (written back empty, null or
// of another kind). A null holds nothing that could be lost. Lists of objects are compared item
// by item unless `shallow` names them.
void noteLeftOut(const QJsonObject &stored, const QJsonObject &written, const QString &where,
                 QStringList *unread, const QStringList &shallow = {})
{
    // Only a lost key, a changed kind of value or a text that came back empty counts. A number
    // that comes back as another number is not noted.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const QJsonValue value = it.value();
        if (value.isNull())
            continue;
        const QString key = it.key();
        const QJsonValue back = written.value(key);
        // QJsonObject::value gives Undefined for a key that is absent, which is different from a
        // key written as null; a null falls through to the comparison of kinds below.
        if (back.isUndefined()) {
            unread->append(QObject::tr("%1 has the unknown key \"%2\"").arg(where, key));
        } else if (back.type() != value.type() ||
                   (value.isString() && !value.toString().isEmpty() && back.toString().isEmpty())) {
            unread->append(QObject::tr("%1 has a \"%2\" that cannot be read").arg(where, key));
        } else if (value.isArray() && !shallow.contains(key)) {
            const QJsonArray items = value.toArray();
            const QJsonArray backItems = back.toArray();
            for (qsizetype j = 0; j < items.size(); ++j) {
                // Counted from 1, as in entryName. In the entry "function 2 (f)", the first item
                // of a list under the key "k" is reported as "function 2 (f), k 1".
                const QString item = QStringLiteral("%1, %2 %3").arg(where, key).arg(j + 1);
                if (items[j].isNull())
                    continue;
                // Items are matched by position: item j of the stored list has to come back as
                // item j and of the same kind. The recursion passes no `shallow` names, so lists
                // further down are compared in full.
                if (j >= backItems.size() || backItems[j].type() != items[j].type())
                    unread->append(QObject::tr("%1 cannot be read").arg(item));
                else if (items[j].isObject())
                    noteLeftOut(items[j].toObject(), backItems[j].toObject(), item, unread);
            }
        }
    }
}

// toObject gives an empty object for anything that is not one, so a stray number or text still
// gets a label. Index 2 gives "formula 3", or "formula 3 (Boost)" when the entry is named.
QString entryName(const QString &kind, qsizetype index, const QJsonValue &element)
{
    const QString name = element.toObject().value(QStringLiteral("name")).toString();
    return name.isEmpty() ? QStringLiteral("%1 %2").arg(kind).arg(index + 1)
                          : QStringLiteral("%1 %2 (%3)").arg(kind).arg(index + 1).arg(name);
}

// The entries of a list that are not of their kind or hold what the reader leaves out, each
// read and written back as the model does.
template <typename Properties>
void noteLeftOutEntries(const QJsonArray &entries, const QString &kind, const QString &notKind,
                        QStringList *unread)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue element = entries[i];
        if (element.isNull())
            continue;
        const QString where = entryName(kind, i, element);
        // A fresh record for each entry: a refused fromJson changes nothing, and values read from
        // one entry must not show up in the comparison of the next.
        Properties read;
        if (!element.isObject() || !read.fromJson(element.toObject()))
            unread->append(notKind.arg(where));
        else
            noteLeftOut(element.toObject(), read.toJson(), where, unread);
    }
}

// What of an accepted store the model does not take in, and so would not write back: entries
// that are not formulas or functions, keys it does not know, values it cannot read. A store
// edited by hand or written by a newer program may hold them. `writtenStore` is a store as the
// model writes it, for the keys of the store itself.
QStringList unreadContent(const QJsonObject &root, const QJsonObject &writtenStore)
{
    const QString formulas = QStringLiteral("formulas"), functions = QStringLiteral("functions");
    QStringList unread;
    // Both lists are shallow here because `writtenStore` comes from the model before it has read
    // this store. Compared with those lists, the entries would look unreadable; they are checked
    // one by one below instead.
    noteLeftOut(root, writtenStore, QObject::tr("the store"), &unread, {formulas, functions});
    // If "formulas" is not a list, toArray gives an empty one and nothing is reported here. The
    // comparison of the store's own keys above has already noted the wrong kind.
    noteLeftOutEntries<MathChannelsFormulaProperties>(root.value(formulas).toArray(),
                                                      QObject::tr("formula"),
                                                      QObject::tr("%1 is not a formula"), &unread);
    noteLeftOutEntries<MathChannelsFunctionProperties>(
        root.value(functions).toArray(), QObject::tr("function"),
        QObject::tr("%1 is not a function"), &unread);
    return unread;
}

// A name beside `path` for a copy of it that no other file has: `path` + `suffix`, then with 1,
// 2, ... after it.
QString besidePath(const QString &path, const QString &suffix)
{
    QString beside = path + suffix;
    for (int counter = 1; QFileInfo::exists(beside); ++counter)
        beside = path + suffix + QString::number(counter);
    return beside;
}

// Names the first three findings and counts the others: five findings read as three texts and "
// (+2 more)", three have no such ending.
QString unreadSummary(const QStringList &unread)
{
    const QString more =
        unread.size() <= 3 ? QString() : QObject::tr(" (+%1 more)").arg(unread.size() - 3);
    return unread.mid(0, 3).join(QStringLiteral("; ")) + more;
}

// A formula or function read from its own file (.qlform, .qlfunc); empty, with the reason in
// `error`, when the file cannot be read or holds no such record. The texts name the kind of
// record: %1 the path, %2 the file error or the parse reason.
template <typename Properties>
std::optional<Properties> readItemFile(const QString &pathAndFilename, const QString &unreadable,
                                       const QString &notThisKind, QString *error)
{
    QFile file(pathAndFilename);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = unreadable.arg(pathAndFilename, file.errorString());
        return std::nullopt;
    }
    QString reason;
    const QJsonDocument document = parse(file.readAll(), &reason);
    Properties item;
    // Two failures meet here. Text that is not a JSON object leaves a reason, which is put after a
    // colon; an object with the wrong tag leaves `reason` empty, and the message then ends after
    // the path.
    if (document.isNull() || !item.fromJson(document.object())) {
        *error = notThisKind.arg(pathAndFilename,
                                 reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        return std::nullopt;
    }
    return item;
}

} // namespace

// Registers the records and their lists under the names that signal and slot signatures use, so
// that queued connections can copy them as arguments. It has to run before such a signal is sent.
void registerMathChannelsMetaTypes()
{
    qRegisterMetaType<MathChannelsFormulaProperties>("MathChannelsFormulaProperties");
    qRegisterMetaType<QList<MathChannelsFormulaProperties>>("QList<MathChannelsFormulaProperties>");
    qRegisterMetaType<MathChannelsFunctionProperties>("MathChannelsFunctionProperties");
    qRegisterMetaType<QList<MathChannelsFunctionProperties>>(
        "QList<MathChannelsFunctionProperties>");
}

MathChannelsModel::StorePaths MathChannelsModel::standardStorePaths()
{
    StorePaths paths;
    paths.store = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                  QStringLiteral("/math_channels.json");
    paths.defaultStore =
        QCoreApplication::applicationDirPath() + QStringLiteral("/default_math_channels.json");
    // A default store beside the program takes precedence; the one built into the program's
    // resources is the fallback.
    if (!QFileInfo::exists(paths.defaultStore))
        paths.defaultStore = QStringLiteral(":/mathchannels/default_math_channels.json");
    return paths;
}

MathChannelsModel::MathChannelsModel(QObject *parent, LVChannelManager *channelManager,
                                     const StorePaths &paths)
    : QObject(parent), m_channelManager(channelManager), m_paths(paths)
{
    // Runs before the connection below exists. Reading a store also registers the channels and
    // compiles, by way of fromJson; if no store can be read, the lists stay empty and nothing is
    // compiled.
    loadMathChannels();
    if (m_channelManager) {
        // A newly opened log brings channels that formulas may read.
        connect(m_channelManager, &LVChannelManager::channelsRefreshedFromFile, this, [this] {
            // The channels come first, because the compile asks the manager which variable names
            // exist.
            registerFormulaChannels();
            compileMathChannels();
        });
    }
}

MathChannelsModel::~MathChannelsModel() = default;

// Case counts here and the length is not limited. "gear" among "gear" and "gear1" gives "gear2"; a
// free name is returned unchanged.
QString MathChannelsModel::uniqueName(const QString &base, const QStringList &names)
{
    QString candidate = base;
    for (qint64 counter = 1; names.contains(candidate); ++counter)
        candidate = base + QString::number(counter);
    return candidate;
}

// Items that are themselves in the list count as taken, so this is meant for an item whose text is
// not yet the wanted name.
QString MathChannelsModel::uniqueItemName(const QString &base, const QList<StringDoubleItem> &items)
{
    QStringList names;
    names.reserve(items.size());
    for (const StringDoubleItem &item : items)
        names.append(item.stringValue);
    return uniqueName(base, names);
}

// One letter, up to maximumNameLength - 2 characters and a last one add up to maximumNameLength.
// The last class lacks the space, so a name cannot end in one. The pattern is not anchored;
// isFormulaName adds that.
QRegularExpression MathChannelsModel::formulaNamePattern()
{
    return QRegularExpression(
        QStringLiteral("[A-Za-z](?:[A-Za-z0-9 _\\-/.()%+]{0,%1}[A-Za-z0-9_\\-/.()%+])?")
            .arg(maximumNameLength - 2));
}

// At most two underscores may stand together, also at the end: "a__b" and "a__" match in full,
// "a___b" and "_a" do not. The three-underscore form is kept for the compiler's names.
QRegularExpression MathChannelsModel::codeNamePattern()
{
    // Without lookaheads, which make every partly typed name look like the start of a good one
    // to the dialog's validator; the length is held to by the fields' maximum length.
    return QRegularExpression(QStringLiteral("[A-Za-z](?:_{0,2}[A-Za-z0-9])*_{0,2}"));
}

bool MathChannelsModel::isFormulaName(const QString &name)
{
    // Built once, at the first call. Without the anchoring, a part would be enough and "1abc"
    // would pass because of "abc".
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(formulaNamePattern().pattern()));
    return rule.match(name).hasMatch();
}

bool MathChannelsModel::isCodeName(const QString &name)
{
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(codeNamePattern().pattern()));
    // codeNamePattern sets no limit on the length, so it is tested here, before the match.
    return name.size() <= maximumNameLength && rule.match(name).hasMatch();
}

namespace {

// Plain ASCII on purpose: QChar::isLetter would also take accented letters, which the two name
// patterns refuse.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString MathChannelsModel::formulaNameFrom(const QString &name)
{
    // A name the dialog takes is kept as it is, inner runs of spaces included.
    if (isFormulaName(name))
        return name;
    QString kept;
    for (const QChar c : name) {
        if (isAsciiLetter(c) || isAsciiDigit(c) || QStringView(u" _-/.()%+").contains(c))
            kept.append(c);
    }
    // simplified() joins the spaces that dropped characters leave side by side. Cutting to length
    // can put a space at the end again, which the pattern refuses, hence the second trim.
    kept = kept.simplified().left(maximumNameLength).trimmed();
    // What is left may still break the rule, for example by starting with a digit: "2nd gear"
    // keeps all its characters and becomes "formula".
    return isFormulaName(kept) ? kept : QStringLiteral("formula");
}

// Leading characters are dropped until a letter comes, later ones unless they are letters, digits
// or underscores. "2nd gear" becomes "ndgear" and "a___b" becomes "a__b".
QString MathChannelsModel::functionNameFrom(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        const bool letter = isAsciiLetter(c);
        if (out.isEmpty() ? letter : (letter || isAsciiDigit(c) || c == u'_')) {
            // "___" is reserved for the names the compiler makes.
            if (c == u'_' && out.endsWith(QStringLiteral("__")))
                continue;
            out.append(c);
        }
    }
    // Cutting cannot break the naming rule, since a code name may end in one or two underscores.
    // The result is empty only when the text holds no ASCII letter.
    out = out.left(maximumNameLength);
    return out.isEmpty() ? QStringLiteral("function") : out;
}

// Like uniqueName, but the result stays within maximumNameLength: the number replaces the end of a
// long base instead of extending it. For a base that fills the limit, counter 12 drops its last
// two characters. `cs` decides whether names that differ only in case collide.
QString MathChannelsModel::uniqueNameWithin(const QString &base, const QStringList &names,
                                            Qt::CaseSensitivity cs)
{
    QString candidate = base.left(maximumNameLength);
    for (qint64 counter = 1; names.contains(candidate, cs); ++counter) {
        const QString suffix = QString::number(counter);
        // Cut from `base` each time, not from the previous candidate; otherwise the digits would
        // pile up, as in "gear12" where "gear2" is meant.
        candidate = base.left(maximumNameLength - suffix.size()) + suffix;
    }
    return candidate;
}

// Carries the name and display settings only. The id is not part of these properties: callers pass
// it beside them or receive it from the registration.
ChannelProperties
MathChannelsModel::channelPropertiesFromFormula(const MathChannelsFormulaProperties &f)
{
    ChannelProperties p;
    p.set_name(f.name);
    p.set_units(f.units);
    p.set_color(f.color);
    p.set_decPlaces(f.decPlaces);
    p.set_displayMin(f.displayMin);
    p.set_displayMax(f.displayMax);
    p.set_warningMin(f.warningMin);
    p.set_warningMax(f.warningMax);
    p.set_interpolate(f.interpolate);
    return p;
}

// The message goes to the log at once. It is sent as a signal when something is connected, and
// otherwise waits in m_unannouncedFailures for announceFileOperationFailures.
void MathChannelsModel::report(const QString &message)
{
    qWarning().noquote() << message;
    // The store is read in the constructor, before any presenter can listen.
    if (!isSignalConnected(QMetaMethod::fromSignal(&MathChannelsModel::fileOperationFailed)))
        m_unannouncedFailures.append(message);
    else
        Q_EMIT fileOperationFailed(message);
}

void MathChannelsModel::announceFileOperationFailures()
{
    // The list is emptied before the first signal goes out, so a second call does not repeat the
    // messages, and one added by a slot meanwhile is not wiped.
    const QStringList failures = std::exchange(m_unannouncedFailures, QStringList());
    for (const QString &message : failures)
        Q_EMIT fileOperationFailed(message);
}

// ---- Formulas and functions

QStringList MathChannelsModel::formulaNames() const
{
    QStringList names;
    names.reserve(m_formulas.size());
    for (const MathChannelsFormulaProperties &f : m_formulas)
        names.append(f.name);
    return names;
}

// In list order: updateFunction relies on entry i being the name of function i when it takes out a
// function's own name.
QStringList MathChannelsModel::functionNames() const
{
    QStringList names;
    names.reserve(m_functions.size());
    for (const MathChannelsFunctionProperties &f : m_functions)
        names.append(f.name);
    return names;
}

void MathChannelsModel::addFormula(QString name)
{
    MathChannelsFormulaProperties formula;
    formula.name = uniqueNameWithin(formulaNameFrom(name), formulaNames());
    if (m_channelManager) {
        // Registered before the formula joins the list, so that when no channel is free (raw id 0)
        // the list and the store are left as they were.
        formula.id = m_channelManager->registerUserChannel(channelPropertiesFromFormula(formula));
        if (formula.id.raw() == 0) {
            report(tr("The formula %1 could not be added: every user channel is taken.")
                       .arg(formula.name));
            return;
        }
    }
    m_formulas.append(formula);
    // Saved but not compiled: the new formula has no code yet. The compiler hands out a context
    // that is not valid for a name it has not seen, and evaluation passes over such a formula.
    saveMathChannels();
    Q_EMIT formulasChanged(m_formulas);
}

void MathChannelsModel::removeFormula(int index)
{
    if (index < 0 || index >= m_formulas.size())
        return;
    // The channel and the budget entry are found through the id in the record, so both must go
    // before removeAt takes the record away.
    if (m_channelManager)
        m_channelManager->removeUserChannel(m_formulas[index].id);
    m_outOfBudget.remove(m_formulas[index].id);
    m_formulas.removeAt(index);
    saveMathChannels();
    Q_EMIT formulasChanged(m_formulas);
}

void MathChannelsModel::updateFormula(int index, MathChannelsFormulaProperties formulaProperties)
{
    if (index < 0 || index >= m_formulas.size())
        return;
    const MathChannelsFormulaProperties &stored = m_formulas[index];
    // The comparison leaves out the diagnostics, so a record sent back unchanged ends here without
    // a save or a compile, even if its messages are out of date.
    if (formulaProperties == stored)
        return;
    // A record sent before a removal reached the model may arrive at the index of the formula
    // that moved up: it must not take over that formula's channel and settings.
    if (formulaProperties.id != stored.id) {
        qWarning() << "Math channels: an update for channel" << formulaProperties.id
                   << "reached the formula" << stored.name << "of channel" << stored.id
                   << "and was dropped";
        return;
    }
    // A name outside the rule is refused and the formula keeps its own, as the dialog's name
    // field would not let it be typed.
    if (formulaProperties.name != stored.name && !formulaProperties.name.isEmpty() &&
        !isFormulaName(formulaProperties.name))
        formulaProperties.name = stored.name;
    // The formula's present name still counts among the taken names here. An unchanged name must
    // therefore not come this way, or each edit would add a number to it.
    if (formulaProperties.name != stored.name)
        formulaProperties.name = uniqueNameWithin(formulaProperties.name, formulaNames());
    // An emptied name passes the step above still empty, because no formula in the list has an
    // empty name. It becomes "formula", or "formula1" if that is taken, even when the formula
    // being edited is the one that has it.
    if (formulaProperties.name.isEmpty())
        formulaProperties.name = uniqueNameWithin(QStringLiteral("formula"), formulaNames());
    if (m_channelManager)
        m_channelManager->updateUserChannel(formulaProperties.id,
                                            channelPropertiesFromFormula(formulaProperties));
    // Diagnostics belong to the compile and the evaluations, not to the sender. `stored` refers to
    // the list entry overwritten below, so they are copied before that.
    formulaProperties.diagnostics = stored.diagnostics;
    // Edited: it may well run within its budget now.
    m_outOfBudget.remove(formulaProperties.id);
    m_formulas[index] = formulaProperties;
    // The store holds no diagnostics, so it can be written before the compile. compileMathChannels
    // announces both lists, which is why no signal is sent here.
    saveMathChannels();
    compileMathChannels();
}

// Sends the list as it stands, with the diagnostics of the last compile and the evaluations since,
// and starts neither a save nor a compile.
void MathChannelsModel::announceAllFormulas()
{
    Q_EMIT formulasChanged(m_formulas);
}

void MathChannelsModel::addFunction(QString name)
{
    MathChannelsFunctionProperties function;
    function.name = uniqueNameWithin(functionNameFrom(name), functionNames(), Qt::CaseInsensitive);
    // Counted up whenever a function joins the list and not turned back by a removal, so the
    // number of a removed function does not come back for another one in this run.
    function.serial = ++m_lastFunctionSerial;
    m_functions.append(function);
    saveMathChannels();
    Q_EMIT functionsChanged(m_functions);
}

void MathChannelsModel::removeFunction(int index)
{
    if (index < 0 || index >= m_functions.size())
        return;
    m_functions.removeAt(index);
    saveMathChannels();
    Q_EMIT functionsChanged(m_functions);
}

void MathChannelsModel::updateFunction(int index, MathChannelsFunctionProperties functionProperties)
{
    if (index < 0 || index >= m_functions.size())
        return;
    const MathChannelsFunctionProperties &stored = m_functions[index];
    // A record sent before a removal reached the model may arrive at the index of the function
    // that moved up: it must not overwrite that function.
    if (functionProperties.serial != stored.serial) {
        qWarning() << "Math channels: an update of another function reached the function"
                   << stored.name << "and was dropped";
        return;
    }
    // Tested after the serial because the comparison leaves the serial out: two functions with
    // equal contents would otherwise pass for the same one.
    if (functionProperties == stored)
        return;
    if (functionProperties.name != stored.name) {
        // Formulas call a function by its name: it must be one they can write.
        const QString callable = functionNameFrom(functionProperties.name);
        QStringList others = functionNames();
        // The function's own name is taken out by its index, so a change of case alone is
        // possible: "lowpass" may become "Lowpass". If it stayed in the list, the comparison
        // without case would make it "Lowpass1".
        others.removeAt(index);
        functionProperties.name = uniqueNameWithin(callable, others, Qt::CaseInsensitive);
    }
    // Items left blank in the dialog get names before the save, so the store, the compiler and the
    // next announcement all see the same ones.
    nameUnnamedItems(functionProperties.parameters, QStringLiteral("input"));
    nameUnnamedItems(functionProperties.persistentVariables, QStringLiteral("state"));
    // Kept until the compile below replaces them; what the sender's copy holds may be older.
    functionProperties.diagnostics = stored.diagnostics;
    // A formula's work is also the work of the functions it calls.
    forgetOutOfBudget();
    m_functions[index] = functionProperties;
    saveMathChannels();
    compileMathChannels();
}

void MathChannelsModel::announceAllFunctions()
{
    Q_EMIT functionsChanged(m_functions);
}

// Registers each formula's channel under the id the formula already has, so that the samples and
// settings tied to that id stay with it.
void MathChannelsModel::registerFormulaChannels()
{
    if (!m_channelManager)
        return;
    QList<UserChannel> channels;
    channels.reserve(m_formulas.size());
    for (const MathChannelsFormulaProperties &f : std::as_const(m_formulas))
        channels.append(UserChannel(channelPropertiesFromFormula(f), f.id));
    m_channelManager->registerUserChannels(channels);
}

// ---- Store

QJsonObject MathChannelsModel::toJson() const
{
    QJsonObject root;
    root.insert(QStringLiteral("object"), modelTag);
    root.insert(QStringLiteral("version"), 1);
    // Stored so that a later run goes on counting from here instead of reusing ids. A double holds
    // a 32-bit id exactly, and storedId reads it back.
    root.insert(QStringLiteral("highestID"),
                double(m_channelManager ? m_channelManager->getHighestUserId().raw() : 0));
    QJsonArray formulas;
    for (const MathChannelsFormulaProperties &f : m_formulas)
        formulas.append(f.toJson());
    root.insert(QStringLiteral("formulas"), formulas);
    QJsonArray functions;
    for (const MathChannelsFunctionProperties &f : m_functions)
        functions.append(f.toJson());
    root.insert(QStringLiteral("functions"), functions);
    return root;
}

bool MathChannelsModel::fromJson(const QJsonObject &root, QString *reason)
{
    // The only refusal, and it comes before anything is changed: on false the lists, the channels
    // and the compiled formulas are as they were.
    if (const QString refusal = storeRefusal(root); !refusal.isEmpty()) {
        if (reason)
            *reason = refusal;
        return false;
    }
    const TorvakId storedHighest = storedId(root.value(QStringLiteral("highestID")));

    // Names are made unique in list order: formulas are found by name when they are evaluated,
    // and formulas call functions by name.
    int skipped = 0;
    QList<MathChannelsFormulaProperties> formulas;
    QStringList names;
    const QJsonArray storedFormulas = root.value(QStringLiteral("formulas")).toArray();
    for (const QJsonValue &element : storedFormulas) {
        MathChannelsFormulaProperties f;
        // An element that is not an object reads as an empty one, has no tag and is skipped like
        // an entry of the wrong kind.
        if (!f.fromJson(element.toObject())) {
            ++skipped;
            continue;
        }
        // The first entry with a name keeps it and later ones get a number: two formulas called
        // "Boost" become "Boost" and "Boost1".
        f.name = uniqueNameWithin(formulaNameFrom(f.name), names);
        names.append(f.name);
        formulas.append(f);
    }
    QList<MathChannelsFunctionProperties> functions;
    names.clear();
    const QJsonArray storedFunctions = root.value(QStringLiteral("functions")).toArray();
    for (const QJsonValue &element : storedFunctions) {
        MathChannelsFunctionProperties f;
        if (!f.fromJson(element.toObject())) {
            ++skipped;
            continue;
        }
        f.name = uniqueNameWithin(functionNameFrom(f.name), names, Qt::CaseInsensitive);
        // Functions get new serials on every load, so an edit prepared from a record of the
        // earlier list is recognised as stale.
        f.serial = ++m_lastFunctionSerial;
        names.append(f.name);
        functions.append(f);
    }
    if (skipped > 0)
        qWarning() << "Math channels: left out" << skipped << "stored items that are not formulas"
                   << "or functions";

    // Noted before the lists are replaced: the channels of formulas that are gone have to be
    // released at the end.
    QList<TorvakId> previousIds;
    for (const MathChannelsFormulaProperties &f : std::as_const(m_formulas))
        previousIds.append(f.id);
    m_formulas = formulas;
    m_functions = functions;
    forgetOutOfBudget();

    bool repaired = false;
    if (m_channelManager) {
        // Every formula needs a user channel of its own. The highest id handed out is at least
        // the highest in use, so no later formula takes a channel that one already has.
        QSet<TorvakId> taken;
        QList<UserChannel> channels;
        QList<qsizetype> needNewIds;
        for (qsizetype i = 0; i < m_formulas.size(); ++i) {
            const TorvakId id = m_formulas[i].id;
            // In list order, the first formula with an id keeps it. A second one with the same id,
            // or one whose id is not a user id, gets a new channel below.
            if (id.isUser() && !taken.contains(id)) {
                taken.insert(id);
                channels.append(UserChannel(channelPropertiesFromFormula(m_formulas[i]), id));
            } else {
                needNewIds.append(i);
            }
        }
        const TorvakId current = m_channelManager->getHighestUserId();
        // The counter is raised, not lowered: with the manager at 4, a stored 7 is taken over and
        // a stored 3 is ignored.
        if ((storedHighest.raw() & userCounterMask) > (current.raw() & userCounterMask) &&
            storedHighest.isUser())
            m_channelManager->setHighestUserId(storedHighest);
        m_channelManager->registerUserChannels(channels);
        // New ids are handed out only after the counter is raised and the stored ids are
        // registered; done earlier, a formula could be given a channel that a stored formula
        // already has.
        for (const qsizetype i : std::as_const(needNewIds)) {
            m_formulas[i].id =
                m_channelManager->registerUserChannel(channelPropertiesFromFormula(m_formulas[i]));
            repaired = true;
        }
        // A channel is released only if no formula of the new list has it, neither kept from the
        // store (`taken`) nor just handed out, since a new id may equal one of the previous ones.
        for (const TorvakId id : std::as_const(previousIds)) {
            if (!taken.contains(id) && std::none_of(m_formulas.cbegin(), m_formulas.cend(),
                                                    [id](const auto &f) { return f.id == id; }))
                m_channelManager->removeUserChannel(id);
        }
    }
    // Comes after the channel changes, because the compile reads the variable names from the
    // manager.
    compileMathChannels();
    // New ids are written at once, so the next start finds the same channels instead of repairing
    // the store again.
    if (repaired)
        saveMathChannels();
    return true;
}

bool MathChannelsModel::writeJson(const QString &path, const QJsonObject &object,
                                  QString *error) const
{
    return writeBytes(path, QJsonDocument(object).toJson(QJsonDocument::Indented), error);
}

// `error` is set on each path that returns false and must not be null. Folders missing on the way
// to the file are created first.
bool MathChannelsModel::writeBytes(const QString &path, const QByteArray &bytes,
                                   QString *error) const
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = tr("the folder %1 cannot be created").arg(info.absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file that takes the target's place at the commit, so a write
    // that fails halfway leaves the previous store as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // The commit is tried only after a complete write. The error text is fetched before
    // cancelWriting, which discards the temporary file.
    if (file.write(bytes) != bytes.size() || !qtutil::commitSaveFile(file)) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// True when a store was read into the model, even if parts of it were left out. On false the lists
// are unchanged, and m_storeUnreadable tells whether a file is still in place that must not be
// overwritten.
bool MathChannelsModel::loadMathChannels()
{
    const QString &store = m_paths.store;
    m_storeUnreadable = false;
    if (!QFileInfo::exists(store)) {
        if (m_paths.defaultStore.isEmpty() || !QFileInfo::exists(m_paths.defaultStore))
            return false;
        // Copied by content: a copy of a read-only default (a resource, a system folder) would
        // be read-only too.
        QFile seed(m_paths.defaultStore);
        QString error;
        if (!seed.open(QIODevice::ReadOnly)) {
            report(tr("The default math channels could not be read from %1: %2")
                       .arg(m_paths.defaultStore, seed.errorString()));
            return false;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(seed.readAll(), &parseError);
        // Copying asks only for a JSON object. Its tag and version are judged further down, when
        // the new store is read like any other.
        if (!document.isObject() || !writeJson(store, document.object(), &error)) {
            report(tr("The default math channels could not be copied to %1: %2")
                       .arg(store, document.isObject() ? error : parseError.errorString()));
            return false;
        }
    }

    QFile file(store);
    if (!file.open(QIODevice::ReadOnly)) {
        // From now on saveMathChannels refuses for as long as the file exists, since the model
        // does not know what it holds.
        m_storeUnreadable = true;
        report(tr("The math channels could not be read from %1: %2. Changes will not be saved "
                  "until it can be read.")
                   .arg(store, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Closed before the rename further down: some systems, Windows among them, do not let a file
    // be renamed while it is open.
    file.close();
    QString reason;
    const QJsonDocument document = parse(bytes, &reason);
    if (!document.isNull() && storeRefusal(document.object()).isEmpty()) {
        // What the model leaves out would be gone with the next save: the file as it was is
        // kept first, and while it cannot be kept nothing is saved over it.
        const QStringList unread = unreadContent(document.object(), toJson());
        QString kept;
        if (!unread.isEmpty()) {
            const QString copy = besidePath(store, QStringLiteral(".original"));
            QString error;
            if (writeBytes(copy, bytes, &error)) {
                kept = copy;
            } else {
                // Set before fromJson runs, because that saves by itself when it has to hand out
                // new channel ids and would overwrite the parts just found unreadable.
                m_storeUnreadable = true;
                report(tr("Part of the math channels in %1 could not be read (%2), and the file "
                          "could not be kept as %3: %4. Changes will not be saved until it is "
                          "moved away.")
                           .arg(store, unreadSummary(unread), copy, error));
            }
        }
        fromJson(document.object());
        if (!kept.isEmpty()) {
            report(tr("Part of the math channels in %1 could not be read and was left out (%2). "
                      "The file as it was is kept as %3.")
                       .arg(store, unreadSummary(unread), kept));
            // Saved right away so that the store holds what the model took in. Otherwise the next
            // start would find the same unread parts and keep yet another copy.
            saveMathChannels();
        }
        return true;
    }

    // Set aside, never overwritten: it may be the only copy of the user's work, or a newer
    // program's store.
    const QString aside = besidePath(store, QStringLiteral(".refused"));
    // A document that is not null was readable JSON, so the refusal is the reason; for a null one
    // parse has already filled `reason`.
    if (!document.isNull())
        reason = storeRefusal(document.object());
    // After a successful rename nothing is left at the store's path and m_storeUnreadable is still
    // false, so the next save writes a new store there.
    if (!QFile::rename(store, aside)) {
        m_storeUnreadable = true;
        report(tr("The math channels in %1 could not be read (%2), nor set aside. Changes will "
                  "not be saved until it is moved away.")
                   .arg(store, reason));
        return false;
    }
    report(tr("The math channels in %1 could not be read (%2). The file was kept as %3 and a new "
              "store is started.")
               .arg(store, reason, aside));
    return false;
}

bool MathChannelsModel::saveMathChannels()
{
    // The flag counts only while the file is still there: once the user has moved it away, the
    // next save goes through and clears the flag.
    if (m_storeUnreadable && QFileInfo::exists(m_paths.store)) {
        report(tr("The math channels were not saved: %1 could not be read and would be lost.")
                   .arg(m_paths.store));
        return false;
    }
    m_storeUnreadable = false;
    QString error;
    if (!writeJson(m_paths.store, toJson(), &error)) {
        report(tr("The math channels could not be saved to %1: %2").arg(m_paths.store, error));
        return false;
    }
    return true;
}

void MathChannelsModel::saveFormula(int index, QString pathAndFilename)
{
    if (index < 0 || index >= m_formulas.size())
        return;
    QString error;
    if (!writeJson(pathAndFilename, m_formulas[index].toJson(), &error))
        report(tr("The formula could not be saved to %1: %2").arg(pathAndFilename, error));
}

void MathChannelsModel::saveFunction(int index, QString pathAndFilename)
{
    if (index < 0 || index >= m_functions.size())
        return;
    QString error;
    if (!writeJson(pathAndFilename, m_functions[index].toJson(), &error))
        report(tr("The function could not be saved to %1: %2").arg(pathAndFilename, error));
}

void MathChannelsModel::loadFormula(QString pathAndFilename)
{
    QString error;
    std::optional<MathChannelsFormulaProperties> read = readItemFile<MathChannelsFormulaProperties>(
        pathAndFilename, tr("The formula could not be read from %1: %2"),
        tr("%1 is not a formula file%2"), &error);
    if (!read) {
        report(error);
        return;
    }
    // baseName stops at the first dot, so "boost.v2.qlform" is named "boost" before the name is
    // made legal and unique.
    MathChannelsFormulaProperties &formula = *read;
    // The file's name names the formula, and the formula gets a channel of its own, whatever
    // the file says: it may come from another installation.
    formula.name =
        uniqueNameWithin(formulaNameFrom(QFileInfo(pathAndFilename).baseName()), formulaNames());
    // Cleared first, so that without a channel manager the formula has no id rather than the one
    // from the file.
    formula.id = TorvakId();
    if (m_channelManager) {
        formula.id = m_channelManager->registerUserChannel(channelPropertiesFromFormula(formula));
        if (formula.id.raw() == 0) {
            report(tr("The formula %1 could not be added: every user channel is taken.")
                       .arg(formula.name));
            return;
        }
    }
    m_formulas.append(formula);
    saveMathChannels();
    Q_EMIT formulasChanged(m_formulas);
}

void MathChannelsModel::loadFunction(QString pathAndFilename)
{
    QString error;
    std::optional<MathChannelsFunctionProperties> read =
        readItemFile<MathChannelsFunctionProperties>(
            pathAndFilename, tr("The function could not be read from %1: %2"),
            tr("%1 is not a function file%2"), &error);
    if (!read) {
        report(error);
        return;
    }
    MathChannelsFunctionProperties &function = *read;
    function.name = uniqueNameWithin(functionNameFrom(QFileInfo(pathAndFilename).baseName()),
                                     functionNames(), Qt::CaseInsensitive);
    // The file may hold blank item names; they are filled here as in updateFunction, since code
    // can refer to an input or a state only by its name.
    nameUnnamedItems(function.parameters, QStringLiteral("input"));
    nameUnnamedItems(function.persistentVariables, QStringLiteral("state"));
    function.serial = ++m_lastFunctionSerial;
    m_functions.append(function);
    saveMathChannels();
    Q_EMIT functionsChanged(m_functions);
}

// ---- Compiling

std::string MathChannelsModel::sampleIntervalProblem(double seconds)
{
    // NaN fails this comparison and falls through to the next test, which refuses it. So 0 gives
    // the first message, 0.005 the second and 0.02 an empty text, which means no problem.
    if (seconds <= 0)
        return "Sample interval must be > 0. Set a valid interval in the Math Channels panel.";
    if (!MathChannelsEvaluation::isValidSampleInterval(seconds))
        return "Sample interval must be a number of at least " +
               QString::number(MathChannelsEvaluation::minimumSampleIntervalS).toStdString() +
               " s. Set a valid interval in the Math Channels panel.";
    return {};
}

// Hands the whole set of sources to the compiler, then spreads its diagnostics over the records
// and announces both lists. Messages from earlier evaluations are dropped here, except that a
// formula ran out of its budget.
void MathChannelsModel::compileMathChannels()
{
    QElapsedTimer clock;
    clock.start();

    std::map<std::string, FunctionSource> functions;
    for (const MathChannelsFunctionProperties &f : std::as_const(m_functions)) {
        FunctionSource source;
        source.name = utf8(f.name);
        source.code = utf8(f.code);
        for (const StringDoubleItem &p : f.parameters)
            source.parameters.push_back(utf8(p.stringValue));
        // The item's number is the initial value. The running value starts as NaN and is set from
        // it by resetState before the formula runs over a log.
        for (const StringDoubleItem &s : f.persistentVariables)
            source.stateVariables.push_back(
                StateVariable{utf8(s.stringValue), std::nan(""), s.doubleValue});
        // Keyed by name, so two functions with the same name would leave only the later one. The
        // unique names given on adding, editing and loading prevent that.
        functions[source.name] = std::move(source);
    }
    std::map<std::string, FormulaSource> formulas;
    for (const MathChannelsFormulaProperties &f : std::as_const(m_formulas))
        formulas[utf8(f.name)] = FormulaSource{utf8(f.name), utf8(f.code)};
    m_compiler.setFunctions(std::move(functions));
    m_compiler.setFormulas(std::move(formulas));
    m_compiler.setVariableNames(m_channelManager ? m_channelManager->getAllVariableNames()
                                                 : std::set<std::string>());
    m_compiler.compileAll();
    // Every context has just been rebuilt, so none of them is left over from a run that was broken
    // off.
    m_brokenOff.clear();
    m_lastDiagnostics = m_compiler.diagnostics();

    // The category is part of the key because a formula and a function may have the same name and
    // must not receive each other's messages.
    std::map<std::pair<int, std::string>, QList<UserCodeDiagnostic>> byOwner;
    for (const UserCodeDiagnostic &d : m_lastDiagnostics)
        byOwner[{d.category, d.owner}].append(d);
    for (MathChannelsFormulaProperties &f : m_formulas) {
        // A key that is absent gives an empty list, which clears the messages of a formula that
        // now compiles without any.
        f.diagnostics = byOwner[{UserCodeDiagnostic::Formula, utf8(f.name)}];
        const std::string problem = sampleIntervalProblem(f.sampleIntervalS);
        if (!problem.empty()) {
            // A warning that does not keep the formula from compiling; evaluation tests the
            // interval again and skips the formula. Line and column -1 mean that the message
            // points at no place in the code.
            UserCodeDiagnostic d;
            d.kind = UserCodeDiagnostic::Warning;
            d.category = UserCodeDiagnostic::Formula;
            d.owner = utf8(f.name);
            d.line = -1;
            d.column = -1;
            d.message = problem;
            f.diagnostics.append(d);
        }
        // Until it is edited, whatever else is compiled.
        if (const auto out = m_outOfBudget.constFind(f.id); out != m_outOfBudget.cend()) {
            UserCodeDiagnostic d;
            d.kind = UserCodeDiagnostic::Error;
            d.category = UserCodeDiagnostic::Formula;
            d.owner = utf8(f.name);
            d.line = -1;
            d.column = -1;
            d.message = outOfBudgetMessage(f.name, *out);
            f.diagnostics.append(d);
        }
    }
    for (MathChannelsFunctionProperties &f : m_functions)
        f.diagnostics = byOwner[{UserCodeDiagnostic::Function, utf8(f.name)}];
    qDebug() << "compileMathChannels took" << clock.elapsed() << "ms";
    Q_EMIT formulasChanged(m_formulas);
    Q_EMIT functionsChanged(m_functions);
}

// ---- Evaluation

bool MathChannelsModel::noteEvaluationProblem(const QString &formulaName,
                                              const std::string &message)
{
    // The result tells the caller whether a message was added, so it can send one signal after all
    // formulas instead of one for each message.
    bool changed = false;
    for (MathChannelsFormulaProperties &f : m_formulas) {
        if (f.name != formulaName)
            continue;
        // Every recomputation meets the same problem again. The full text is compared, so a repeat
        // adds nothing, while a message with another number does.
        const bool known =
            std::any_of(f.diagnostics.cbegin(), f.diagnostics.cend(),
                        [&](const UserCodeDiagnostic &d) { return d.message == message; });
        if (known)
            continue;
        UserCodeDiagnostic d;
        d.kind = UserCodeDiagnostic::Error;
        d.category = UserCodeDiagnostic::Formula;
        d.owner = utf8(f.name);
        d.line = -1;
        d.column = -1;
        d.message = message;
        f.diagnostics.append(d);
        changed = true;
    }
    return changed;
}

// Shared by the evaluation that stops the formula and by the compiles that repeat the finding, so
// both show the same text. QString::number drops trailing zeros: 10.0 reads "10 s".
std::string MathChannelsModel::outOfBudgetMessage(const QString &formulaName, double seconds)
{
    return "ERR000 Formula " + utf8(formulaName) + " took longer than " +
           utf8(QString::number(seconds)) +
           " s for one log, so its values were not computed. It is computed again once it is "
           "edited.";
}

void MathChannelsModel::setEvaluationBudgets(const EvaluationBudgets &budgets)
{
    m_budgets = budgets;
    // The formulas were ruled out under the old budgets, so each gets another try under the new
    // ones.
    forgetOutOfBudget();
}

// Computes the formulas in list order for one log. A formula missing from the result was skipped,
// stopped or lacks an input in this log; a missing input leaves no message. Setting m_stopping
// ends the work early, and what is finished by then is still returned.
ChannelIDToSimpleResults MathChannelsModel::computeMathChannelValues(const LogFile *log)
{
    using namespace MathChannelsEvaluation;
    ChannelIDToSimpleResults result;
    if (!log)
        return result;
    QElapsedTimer recomputation;
    recomputation.start();
    const auto recomputationLeft = [&] {
        return m_budgets.recomputationSeconds - double(recomputation.nsecsElapsed()) / 1e9;
    };
    QList<TorvakId> logIds = log->channelIds();
    // Sorted for the binary searches that look for each formula's inputs.
    std::sort(logIds.begin(), logIds.end());
    const double first = double(log->firstRecordTimestamp());
    const double last = double(log->lastRecordTimestamp());
    const ChannelIdToProperties properties =
        m_channelManager ? m_channelManager->channelProperties() : ChannelIdToProperties();

    bool problems = false;
    bool recomputationSpent = false;
    const std::string spent = "the math channels together took longer than " +
                              utf8(QString::number(m_budgets.recomputationSeconds)) +
                              " s for one log.";
    for (const MathChannelsFormulaProperties &formula : std::as_const(m_formulas)) {
        if (m_stopping.load(std::memory_order_relaxed))
            break;
        if (!isValidSampleInterval(formula.sampleIntervalS)) {
            // Only logged: the compile has already attached the warning the user sees.
            qWarning() << "Invalid sample interval for formula:" << formula.name;
            continue;
        }
        if (!formula.id.isUser() || m_outOfBudget.contains(formula.id))
            continue;
        // remove tells whether the name was in the set, so the fresh compile happens once. It must
        // come before context() is called, since recompile voids references to the old context.
        if (m_brokenOff.remove(formula.name))
            m_compiler.recompile(utf8(formula.name));
        FormulaCompilationContext &context = m_compiler.context(utf8(formula.name));
        if (!context.valid() || context.hasErrors())
            continue;
        // Once the shared time is used up, the remaining formulas are not run, but those that
        // could have been still get the message, so that their empty channels are explained.
        if (recomputationSpent || recomputationLeft() <= 0) {
            recomputationSpent = true;
            problems |= noteEvaluationProblem(formula.name, "ERR000 Formula " + utf8(formula.name) +
                                                                " was not computed: " + spent);
            continue;
        }
        // Started before the inputs are read, so that the reading also counts against the
        // formula's own budget.
        QElapsedTimer own;
        own.start();
        // State variables must not carry values over from the previous log, and a loop guard that
        // tripped there has to be armed again.
        context.resetState();

        const std::vector<std::string> names = context.usedVariableNames();
        const QList<TorvakId> ids =
            m_channelManager ? m_channelManager->getIdsForVariableNames(names) : QList<TorvakId>();
        // Without a channel manager `ids` is empty, so a formula that reads channels is skipped
        // here, while one that reads none goes on with 0 ids for 0 names.
        if (ids.size() != qsizetype(names.size()))
            continue;
        // Every input has to be recorded in this log; samples computed for other formulas in
        // `result` are not consulted. For a formula without inputs this is true.
        const bool carried = std::all_of(ids.cbegin(), ids.cend(), [&](TorvakId id) {
            return id.raw() != 0 && std::binary_search(logIds.cbegin(), logIds.cend(), id);
        });
        if (!carried)
            continue;

        const double step = formula.sampleIntervalS * 1000000.0;
        // Tested before anything is read, and before evaluateGrid reserves room for the whole
        // grid. An interval of 0.02 s is a step of 20000 µs, so a log of 60 s gives 3000 samples.
        if (gridSize(first, last, step) > maximumGridSamples) {
            problems |= noteEvaluationProblem(
                formula.name, "ERR000 Formula " + utf8(formula.name) + " would compute more than " +
                                  std::to_string(maximumGridSamples) +
                                  " samples over one log. Raise its sample interval.");
            continue;
        }

        // The log's own size sets how long this takes, but a long log must not keep the
        // program from stopping either.
        QHash<TorvakId, QList<SimpleResult>> samples;
        MultiChannelQuery query(QSet<TorvakId>(ids.cbegin(), ids.cend()), log, first, last);
        bool interrupted = false;
        // The stop flag and the clock are looked at after every 65536 samples read, which keeps
        // their cost out of the loop; `read` starts at 1, so the first look is at sample 65536.
        for (quint32 read = 1; const std::optional<ChannelSample> s = query.next(); ++read) {
            samples[s->first].append(s->second);
            if ((read & 0xFFFF) == 0 &&
                (m_stopping.load(std::memory_order_relaxed) || recomputationLeft() <= 0)) {
                interrupted = true;
                break;
            }
        }
        if (interrupted) {
            // A stop request is not the formula's problem, so it ends the loop without a message;
            // only spent time is reported.
            if (m_stopping.load(std::memory_order_relaxed))
                break;
            recomputationSpent = true;
            problems |= noteEvaluationProblem(formula.name, "ERR000 Formula " + utf8(formula.name) +
                                                                " was not computed: " + spent);
            continue;
        }
        QList<Input> inputs;
        inputs.reserve(ids.size());
        // Goes through the ids in the order of the used names, because evaluateGrid writes input i
        // into slot i.
        for (const TorvakId id : ids) {
            Input input;
            const auto found = samples.constFind(id);
            if (found != samples.cend()) {
                // Points into `samples`, which must stay unchanged until evaluateGrid returns. An
                // input without samples keeps a count of 0 and reads as NaN.
                input.samples = found->constData();
                input.count = found->size();
            }
            const auto p = properties.constFind(id);
            // A channel the manager knows nothing about is interpolated, which is also the default
            // of Input.
            input.interpolate = p == properties.cend() || p->interpolate();
            inputs.append(input);
        }

        // What reading the inputs has left of the budget. It may be negative; evaluateGrid then
        // counts it as zero.
        const double ownLeft = m_budgets.formulaSeconds - double(own.nsecsElapsed()) / 1e9;
        const double othersLeft = recomputationLeft();
        QList<SimpleResult> &out = result[formula.id];
        out.clear();
        const GridStatus status =
            evaluateGrid(context, inputs, first, last, formula.sampleIntervalS, out, &m_stopping,
                         std::min(ownLeft, othersLeft));
        // The entry stays even if it is empty, as when the formula gave NaN at every grid time.
        if (status == GridStatus::Done)
            continue;
        // Samples computed before a stop are thrown away, so a channel is not shown that ends
        // partway through the log. `out` refers to the removed entry and must not be used after
        // this.
        result.remove(formula.id);
        if (status == GridStatus::Cancelled)
            break;
        // The guard's own limit ended this run, not the work check, so the formula is not marked
        // as broken off: the next resetState arms the guard again.
        if (status == GridStatus::LoopLimit) {
            problems |= noteEvaluationProblem(
                formula.name, "ERR000 A loop of formula " + utf8(formula.name) + " ran more than " +
                                  std::to_string(context.loopLimit()) +
                                  " times for one sample, so its values were not computed.");
            continue;
        }
        // Broken off where it was: whenever it runs again, it starts from a fresh compile (see
        // UserCodeLoopGuard), made then rather than on this recomputation's time.
        m_brokenOff.insert(formula.name);
        // The smaller of the two was the limit in force. With 9 s of its own left and 5 s shared,
        // the formula was stopped by the others; with 3 s of its own and 5 s shared, it used up
        // its own budget.
        if (ownLeft <= othersLeft) {
            // The budget is stored with the id so that later compiles can name the limit that was
            // in force when the formula was stopped.
            m_outOfBudget.insert(formula.id, m_budgets.formulaSeconds);
            problems |= noteEvaluationProblem(
                formula.name, outOfBudgetMessage(formula.name, m_budgets.formulaSeconds));
        } else {
            // Stopped by what the formulas before it took: not its own fault, so it runs again
            // at the next recomputation.
            recomputationSpent = true;
            problems |= noteEvaluationProblem(formula.name, "ERR000 Formula " + utf8(formula.name) +
                                                                " was not computed: " + spent);
        }
    }
    // One announcement for all messages added above, also when a stop request ended the loop
    // early.
    if (problems)
        Q_EMIT formulasChanged(m_formulas);
    return result;
}
