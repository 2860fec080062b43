/*
 * Creates the error list as a child, freed with its parent.
 */
#include "mathchannels/formulapropertiespresenter.h"

FormulaPropertiesPresenter::FormulaPropertiesPresenter(QObject *parent) : QObject(parent)
{
    m_errors = new StringDoubleListModel(this);
}
