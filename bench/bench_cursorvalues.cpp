// What a cursor move costs the GUI thread in the views that follow the cursor, on a session of
// 2,000 channels with data and 8 laps on show (lap markers 0 to 7), the cursor moving between
// two places whose measurements the model has already sent:
//
// - the logs presenter takes the measurements, the cursor-value list announces every row changed
//   and its search filter (the measurements panel's) passes the change on, and a panel reads the
//   30 rows it shows; once with nothing typed in the search field and once with "temp" typed.
//   Against its floor: a presenter with no view attached taking the same measurements, and the
//   values of those 30 rows formatted straight from them, which any panel must at least do;
// - 20 floating gauges (8 bars, 4 radial, 4 steering wheels, 4 force circles) over the same
//   presenter re-read their values and redraw their bindings. Against its floor: a presenter
//   with no gauges attached taking the measurements, and the 24 values and texts the gauges show
//   read from it, which any gauge must at least do.
//
// Each figure runs alternated with its floor, a batch of moves per run; the table gives the time
// of one move.

#include "gauges/floatinggaugespresenter.h"
#include "guibench.h"
#include "logs/logsdatapresenter.h"
#include "qtutil/bossmodelfilter.h"
#include "recordingopenlogsmodel.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>
#include <memory>

namespace {

constexpr int channelCount = 2000;
constexpr int lapCount = 8;
constexpr int visibleRows = 30;
constexpr int movesPerRun = 20;
constexpr int gaugeCount = 20;

const char *const quantities[] = {"Temperature", "Pressure", "Speed", "Position",
                                  "Voltage",     "Current",  "Angle", "Acceleration",
                                  "Flow",        "Load",     "Duty",  "Frequency"};
const char *const places[] = {"Front Left", "Front Right", "Rear Left", "Rear Right",
                              "Engine",     "Gearbox",     "Brake",     "Chassis"};

TorvakId channelAt(int i)
{
    return TorvakId(TorvakId::versionBit | TorvakId::Raw(100 + i));
}

// The logs presenter of a session whose model has sent its channels and laps, with the
// measurements of two cursor places to move between.
class Session
{
public:
    Session()
    {
        m_presenter = std::make_unique<LogsDataPresenter>(nullptr, &m_model, nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        ChannelIdToProperties properties;
        QList<TorvakId> ids;
        for (int i = 0; i < channelCount; ++i) {
            ChannelProperties p;
            p.set_name(
                QStringLiteral("%1 %2 %3")
                    .arg(QLatin1String(places[i % 8]), QLatin1String(quantities[(i / 8) % 12]))
                    .arg(i / 96 + 1));
            p.set_units(QStringLiteral("unit"));
            p.set_decPlaces(i % 4);
            properties.insert(channelAt(i), p);
            ids.append(channelAt(i));
        }
        Q_EMIT m_model.channelPropertiesChanged(properties);
        Q_EMIT m_model.allIdsChanged(ids);
        Q_EMIT m_model.channelsWithAvailableDataInSelectedLogChanged(ids);
        Q_EMIT m_model.channelsWithAvailableDataInAtLeastOneLogChanged(ids);

        LapIDToInt markers;
        for (int lap = 0; lap < lapCount; ++lap) {
            m_laps.append(LapIdentifier{QStringLiteral("/logs/session.qlo"), lap + 1});
            markers.insert(m_laps.last(), lap);
        }
        Q_EMIT m_model.fileSummariesChanged({}, markers, {});
        Q_EMIT m_model.logOpenChanged(true);
        deliver();

        for (int place = 0; place < 2; ++place) {
            CursorInformation primary;
            primary.position = 1000.0 + place;
            primary.lapName = QStringLiteral("Lap 3");
            primary.lapTime = 61234000 + place * 1000;
            m_records[place] = {primary};
            for (int i = 0; i < channelCount; ++i) {
                QMap<LapIdentifier, QList<double>> byLap;
                for (int lap = 0; lap < lapCount; ++lap)
                    byLap.insert(m_laps[lap], {(i % 50) * 3.7 + lap * 0.11 + place * 1.3});
                m_measurements[place].insert(channelAt(i), byLap);
            }
        }
        move();
    }

    LogsDataPresenter *presenter() const { return m_presenter.get(); }
    const QList<LapIdentifier> &laps() const { return m_laps; }
    const ChannelIDToLapIDToMultipleCursorsLogYValues &measurements() const
    {
        return m_measurements[m_place];
    }

    // The cursor moves to the other place: the model's report reaches the presenter.
    void move()
    {
        m_place = 1 - m_place;
        Q_EMIT m_model.cursorMeasurementsUpdate(m_records[m_place], m_measurements[m_place]);
        deliver();
    }

private:
    // The model's reports reach the presenter queued, as from the model's thread; the GUI
    // thread's event loop delivers them.
    void deliver() { QCoreApplication::sendPostedEvents(m_presenter.get(), QEvent::MetaCall); }

    RecordingOpenLogsModel m_model;
    std::unique_ptr<LogsDataPresenter> m_presenter;
    QList<LapIdentifier> m_laps;
    QList<CursorInformation> m_records[2];
    ChannelIDToLapIDToMultipleCursorsLogYValues m_measurements[2];
    int m_place = 1;
};

double perMove(const std::function<void()> &work)
{
    return secondsOf([&] {
               for (int i = 0; i < movesPerRun; ++i)
                   work();
           }) /
           movesPerRun;
}

// What the panel reads of the rows it shows after a move: the roles that changed and that it
// draws.
qsizetype readShownRows(const QAbstractItemModel &list)
{
    qsizetype characters = 0;
    const int rows = std::min(visibleRows, list.rowCount());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = list.index(row, 0);
        for (const QVariant &text : list.data(index, Qt::UserRole + 5).toList())
            characters += text.toString().size();
        characters += list.data(index, Qt::UserRole + 6).toString().size();
    }
    return characters;
}

// The least a panel must do for its rows: each shown channel's lap values formatted with its
// decimals, and its delta.
qsizetype formatShownRows(const Session &session, const QList<TorvakId> &shown)
{
    qsizetype characters = 0;
    const ChannelIDToLapIDToMultipleCursorsLogYValues &measurements = session.measurements();
    for (const TorvakId id : shown) {
        const auto byLap = measurements.value(id);
        const int decimals = int(id.raw() % 4);
        for (const LapIdentifier &lap : session.laps()) {
            const QList<double> values = byLap.value(lap);
            characters +=
                values.isEmpty() ? 0 : QString::number(values.first(), 'f', decimals).size();
        }
        characters += QString::number(0.0, 'f', decimals).size();
    }
    return characters;
}

void BM_CursorValueList(benchmark::State &state)
{
    const bool typed = state.range(0) != 0;
    // The figure's session feeds the panel's filter; the floor's has no view attached.
    Session session;
    Session bare;
    BossModelFilter filter;
    filter.setSourceModel(session.presenter()->channelValueListModel());
    filter.set_filterTextRoleName(QStringLiteral("name"));
    filter.set_idRoleName(QStringLiteral("channelID"));
    if (typed) {
        filter.set_pattern(QStringLiteral("temp"));
        filter.invalidate();
    }
    const int expectedRows = typed ? 168 : channelCount; // 8 of every 96 are temperatures
    if (filter.rowCount() != expectedRows) {
        state.SkipWithError("the filtered list is not the one described");
        return;
    }
    QList<TorvakId> shown;
    for (int row = 0; row < visibleRows; ++row)
        shown.append(TorvakId(filter.data(filter.index(row, 0), Qt::UserRole + 3).toUInt()));
    const QVariant before = filter.data(filter.index(0, 0), Qt::UserRole + 5);
    session.move();
    if (readShownRows(filter) == 0 || filter.data(filter.index(0, 0), Qt::UserRole + 5) == before) {
        state.SkipWithError("the rows do not show the cursor's values");
        return;
    }

    qsizetype sink = 0;
    const Rounds rounds = alternate(state, {[&] {
                                                return perMove([&] {
                                                    session.move();
                                                    sink += readShownRows(filter);
                                                });
                                            },
                                            [&] {
                                                return perMove([&] {
                                                    bare.move();
                                                    sink += formatShownRows(bare, shown);
                                                });
                                            }});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    const char *figure = typed ? "cursor move: 2,000-channel value list, \"temp\" typed"
                               : "cursor move: 2,000-channel value list and its filter";
    reportFigure(figure, Target::atMost(2, "ms"), rounds.of(0).scaled(1e3));
    reportFigure("  / presenter and formatting the shown rows", Target::none("x"), rounds.ratio());
    state.counters["move_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
}
BENCHMARK(BM_CursorValueList)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);

const QByteArray gaugeLayer = R"(
import QtQuick
import "file:)" QUINTREL_GAUGES_QML_DIR R"("

Item {
    width: 1600
    height: 900
    Repeater {
        model: gauges.gauges.length
        FloatingGaugeItem {
            required property int index
            gauge: gauges.gauges[index]
            gaugesPresenter: gauges
            logs: logsPresenter
        }
    }
}
)";

void BM_FloatingGauges(benchmark::State &state)
{
    Session session;
    FloatingGaugesPresenter gauges;
    QList<TorvakId::Raw> read;
    for (int g = 0; g < gaugeCount; ++g) {
        const char *type = g < 8 ? "bar" : g < 12 ? "radial" : g < 16 ? "steeringWheel" : "force";
        const TorvakId::Raw channel = channelAt(g * 7).raw();
        QVariantMap properties{{"channelId", channel},
                               {"gaugeType", type},
                               {"x", 20 + (g % 5) * 300},
                               {"y", 20 + (g / 5) * 200}};
        read.append(channel);
        if (qstrcmp(type, "bar") != 0) {
            properties.insert("gaugeWidth", 180);
            properties.insert("gaugeHeight", 180);
        }
        if (qstrcmp(type, "force") == 0) {
            properties.insert("secondaryChannelId", channelAt(g * 7 + 1).raw());
            read.append(channelAt(g * 7 + 1).raw());
        }
        gauges.setGaugeProperties(gauges.addGauge(), properties);
    }

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("gauges"), &gauges);
    engine.rootContext()->setContextProperty(QStringLiteral("logsPresenter"), session.presenter());
    QQmlComponent component(&engine);
    component.setData(gaugeLayer, QUrl(QStringLiteral("file:bench/GaugeLayer.qml")));
    std::unique_ptr<QObject> layer(component.create());
    auto *root = qobject_cast<QQuickItem *>(layer.get());
    if (!root || root->childItems().size() != gaugeCount + 1) {
        state.SkipWithError(
            qPrintable(QStringLiteral("the gauges were not made: ") + component.errorString()));
        return;
    }
    // The first gauge shows its channel's value at the cursor, and follows the moves.
    QQuickItem *first = root->childItems().constFirst();
    const auto shownValue = [first] {
        return first->property("valueText").toString();
    };
    const QString before = shownValue();
    session.move();
    if (before.isEmpty() || before == QLatin1String("--") || shownValue() == before) {
        state.SkipWithError("the gauges do not show the cursor's values");
        return;
    }

    // The floor's session has no gauges attached.
    Session bare;
    qsizetype sink = 0;
    const auto readValues = [&] {
        for (const TorvakId::Raw id : read) {
            const LogsDataPresenter *presenter = bare.presenter();
            sink += std::isnan(presenter->cursorChannelValueForRef(int(id))) ? 0 : 1;
            sink +=
                presenter->formattedCursorChannelValue(id, LogsDataPresenter::ReferenceLap).size();
        }
    };
    const Rounds rounds = alternate(state, {[&] { return perMove([&] { session.move(); }); },
                                            [&] {
                                                return perMove([&] {
                                                    bare.move();
                                                    readValues();
                                                });
                                            }});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    reportFigure("cursor move: 20 floating gauges refreshed", Target::atMost(2, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("  / reading their values", Target::none("x"), rounds.ratio());
    state.counters["move_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
}
BENCHMARK(BM_FloatingGauges)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
