#pragma once

#include "mathchannels/functionpropertiespresenter.h"
#include "mathchannels/mathchannelsfunctionproperties.h"
#include "qtutil/property.h"
#include "qtutil/tvtabbarmodel.h"

#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

class MathChannelsModel;

// The user-function page of the math-channel setup dialog, on the GUI thread: the same rules as
// the formula page (FormulasPresenter), without the error toast. Functions have no channel id;
// each record carries the serial the model gave its function, so that an edit sent before a
// removal cannot overwrite the function that moved to its index.
class FunctionsPresenter : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(FunctionPropertiesPresenter *, selectedFunction)
    TV_READONLY_PROPERTY(bool, valid)
    TV_READONLY_PROPERTY(bool, errors)
    TV_READONLY_PROPERTY(int, selectedIndex)
    TV_READONLY_PROPERTY(TvTabBarModel *, tabModel)
    // What a function's, an input's or a state variable's name may be, for the name fields'
    // validators: the model's own rule.
    Q_PROPERTY(QRegularExpression namePattern READ namePattern CONSTANT)
    Q_PROPERTY(int nameMaximumLength READ nameMaximumLength CONSTANT)

public:
    static QRegularExpression namePattern();
    static int nameMaximumLength();

    FunctionsPresenter(QObject *parent, MathChannelsModel *model);

    QList<MathChannelsFunctionProperties> functions() const { return m_functions; }

public Q_SLOTS:
    void add(const QString &name);
    void add() { add(QString()); }
    void remove(int index);
    void changeSelection(int index, bool forceChangeUpdate);
    void changeSelection(int index) { changeSelection(index, false); }
    void applySelectedFunctionChangesToModel();
    void updateFunctionsFromModel(const QList<MathChannelsFunctionProperties> &functionProperties);
    void synchroniseTabs();
    void compileMathChannels();
    void load(const QUrl &fileURL);
    void save(int index, const QUrl &fileURL);

private:
    MathChannelsModel *m_model;
    QList<MathChannelsFunctionProperties> m_functions;
    // The serial of the function shown in selectedFunction, 0 when none is.
    quint64 m_selectedSerial = 0;
};
