#pragma once

#include "channels/torvakid.h"
#include "logdata/logbar.h"
#include "logdata/logxvalue.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotdrawingtypes.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QThread>

#include <functional>

class LogsDataPresenter;
class QQuickItem;

// What the line plot's container and its layers share beyond the drawing toolkit.
namespace LinePlotSupport {

// Whether two layouts are the same, a NaN field matching a NaN field. The records' own
// operator== never holds while a field is NaN (the x axis's zero offset always is), which
// would repaint every layer on every refresh even when nothing moved.
bool sameDrawingInformation(const LinePlotDrawing::PlotDrawingInformation &a,
                            const LinePlotDrawing::PlotDrawingInformation &b);
bool sameStatistics(const ChannelIDToStatistics &a, const ChannelIDToStatistics &b);

// The colour of setting `index` (channel `channel`): the palette entry by index (wrapping), the
// catalogue's colour of the channel, then the setting's own colour, each where valid. Black
// without a palette.
QColor channelColour(int index, TorvakId channel, const PlotChannelSettingsList &settings,
                     const QList<QColor> &palette, const LogsDataPresenter *presenter);

// The y extent of every point of every lap's preview bars; a constant channel is widened around
// 0. A channel without a single point gets NaN ends: nothing to draw, never a range that would
// lay its line flat on the bottom edge.
LinePlotDrawing::ChannelStatistics previewBarsRange(const QMap<LapIdentifier, Bars> &laps);

// Stores the layout handed to a layer and announces it; false, with nothing stored or announced,
// when it is the one the layer holds.
template <typename Layer>
bool setDrawingInformation(Layer *layer, LinePlotDrawing::PlotDrawingInformation &stored,
                           const LinePlotDrawing::PlotDrawingInformation &information);

// Binds a layer to the presenter its dataSource names. The previous presenter's connections to
// `layer` are cut first: a layer handed another window's presenter must stop repainting for the
// old one. `presenter` becomes the new one (null unless dataSource is a LogsDataPresenter); where
// there is one, `connectSignals` connects what the layer follows and the layer repaints.
void connectDataSource(QQuickItem *layer, LogsDataPresenter *&presenter, QObject *dataSource,
                       const std::function<void()> &connectSignals);

// Shows the span of every milestone box of `information` holding the point and puts the cursor
// at its start. Nothing without a presenter.
void selectRaceMilestone(LogsDataPresenter *presenter,
                         const LinePlotDrawing::PlotDrawingInformation &information, int mouseX,
                         int mouseY);

// Properties of the plot items are GUI-thread state: QML bindings and handlers run on their
// notifications. A write from the scene graph's render thread is a fault.
inline void assertGuiThread(const QObject *object)
{
    Q_ASSERT_X(object->thread() == QThread::currentThread(), "line plot",
               "property written outside the GUI thread");
    Q_UNUSED(object);
}

template <typename Layer>
bool setDrawingInformation(Layer *layer, LinePlotDrawing::PlotDrawingInformation &stored,
                           const LinePlotDrawing::PlotDrawingInformation &information)
{
    assertGuiThread(layer);
    if (sameDrawingInformation(information, stored))
        return false;
    stored = information;
    Q_EMIT layer->plotDrawingInformationChanged(stored);
    return true;
}

} // namespace LinePlotSupport
