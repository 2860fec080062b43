/*
 * Creates three separate list models as children, so they are freed with this object.
 */
#include "mathchannels/functionpropertiespresenter.h"

FunctionPropertiesPresenter::FunctionPropertiesPresenter(QObject *parent) : QObject(parent)
{
    m_parameters = new StringDoubleListModel(this);
    m_persistentVariables = new StringDoubleListModel(this);
    m_errors = new StringDoubleListModel(this);
}
