// The scatter plot's setup dialog, editing a real pane, and its view's mouse handling on a
// presenter holding one lap, in Qt Quick Test.
#include "../plot/plottestsupport.h"
#include "logs/logsdatapresenter.h"
#include "plot/plotpresenter.h"
#include "scatterplot/scatterplot.h"

#include <QLocale>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public:
    // Channels 11, 12 and 13 over ten samples of the reference lap, all in the window.
    Setup()
    {
        // A machine whose language writes a decimal comma: the dialog's numbers are typed with
        // a point all the same, as everywhere else in the application.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const LapIdentifier lap{QStringLiteral("/log.qlo"), 2};
        ChannelIDToBars bars;
        ChannelIDToLapIDBars previews;
        for (TorvakId::Raw id : {11u, 12u, 13u}) {
            QList<std::pair<double, double>> points;
            for (int i = 0; i < 10; ++i)
                points.append({i, double(i * id)});
            bars[TorvakId(id)] = plottest::barPerPoint(points);
            previews[TorvakId(id)][lap] = bars[TorvakId(id)];
        }
        QMetaObject::invokeMethod(&m_presenter, "onReferenceLapChanged",
                                  Q_ARG(FileIdentifier, (FileIdentifier{lap.path, 0})),
                                  Q_ARG(LapIdentifier, lap));
        QMetaObject::invokeMethod(&m_presenter, "onLogOpenChanged", Q_ARG(bool, true));
        m_presenter.previewsUpdated(previews);
        m_presenter.updateLapsBars(lap, bars, {}, 0, 9, 0, 9, {});
    }

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        registerPlotPresenter();
        registerScatterPlotTypes();
        engine->rootContext()->setContextProperty(QStringLiteral("logsDataPresenter"),
                                                  &m_presenter);
    }

private:
    LogsDataPresenter m_presenter{nullptr, nullptr, nullptr};
};

QUICK_TEST_MAIN_WITH_SETUP(scatterplotsetup, Setup)

#include "tst_scatterplotsetup.moc"
