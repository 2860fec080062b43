/*
 * Holds the base constructor, which only passes the parent on.
 */
#include "qtutil/listmodel.h"

ListModelSignals::ListModelSignals(QObject *parent) : QAbstractListModel(parent) {}
