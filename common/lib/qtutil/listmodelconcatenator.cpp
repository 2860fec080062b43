/*
 * Joins several source models into one, taking the role names from the first source.
 */
#include "qtutil/listmodelconcatenator.h"

ListModelConcatenator::ListModelConcatenator(QObject *parent) : QConcatenateTablesProxyModel(parent)
{}

QHash<int, QByteArray> ListModelConcatenator::roleNames() const
{
    const QList<QAbstractItemModel *> sources = sourceModels();
    // With no sources there are no roles.
    return sources.isEmpty() ? QHash<int, QByteArray>() : sources.first()->roleNames();
}
