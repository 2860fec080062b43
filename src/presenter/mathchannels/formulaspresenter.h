#pragma once

#include "mathchannels/formulapropertiespresenter.h"
#include "mathchannels/mathchannelsformulaproperties.h"
#include "qtutil/property.h"
#include "qtutil/tvtabbarmodel.h"

#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

class MathChannelsModel;

// The formula page of the math-channel setup dialog, on the GUI thread. It keeps a copy of the
// formula list the model last announced, one tab row per formula with a marker on those with
// errors, and the selected formula's editable properties; the view's edits and commands go to
// the model on the worker thread as queued calls.
class FormulasPresenter : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(FormulaPropertiesPresenter *, selectedFormula)
    TV_READONLY_PROPERTY(bool, valid)
    TV_READONLY_PROPERTY(bool, errors)
    TV_READONLY_PROPERTY(int, selectedIndex)
    TV_READONLY_PROPERTY(TvTabBarModel *, tabModel)
    // What a formula name may be, for the name field's validator: the model's own rule.
    Q_PROPERTY(QRegularExpression namePattern READ namePattern CONSTANT)

public:
    static QRegularExpression namePattern();

    FormulasPresenter(QObject *parent, MathChannelsModel *model);

    QList<MathChannelsFormulaProperties> formulas() const { return m_formulas; }

    // The error toast's text for the formulas with diagnostics, in list order.
    static QString errorMessage(const QStringList &names);

public Q_SLOTS:
    void add(const QString &name);
    void add() { add(QString()); }
    void remove(int index);
    void changeSelection(int index, bool forceChangeUpdate);
    void changeSelection(int index) { changeSelection(index, false); }
    void applySelectedFormulaChangesToModel();
    void updateFormulasFromModel(const QList<MathChannelsFormulaProperties> &formulaProperties);
    void synchroniseTabs();
    void compileMathChannels();
    void load(const QUrl &fileURL);
    void save(int index, const QUrl &fileURL);

private:
    void showErrorToast();

    MathChannelsModel *m_model;
    QList<MathChannelsFormulaProperties> m_formulas;
};
