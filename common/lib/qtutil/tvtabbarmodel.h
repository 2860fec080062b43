#pragma once

// The list model behind the tab bars of the QML tab view: one row per tab with its caption and
// the optional icons left and right of it, either an image from the "assets" resource folder
// or a glyph of the icon font with an optional colour.
//
// The same file provides displayToUserCategory(), the logging category of lines meant for the
// user.

#include <QAbstractListModel>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <limits>

Q_DECLARE_LOGGING_CATEGORY(displayToUserCategory)

// One tab. Empty strings mean "no icon" and "the normal foreground colour"; a NaN maximum size
// means "not set".
struct TabBarItem
{
    QString leftIconImageFile;
    QString leftIconCodePoint;
    QString rightIconImageFile;
    QString rightIconCodePoint;
    QString rightFontIconColor;
    QString name;
    double leftIconMaxSize = std::numeric_limits<double>::quiet_NaN();
    double rightIconMaxSize = std::numeric_limits<double>::quiet_NaN();
};

// Every change, also of one tab's icon, is a full reset, so views rebuild all tab delegates.
class TvTabBarModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        LeftIconImageFileRole = Qt::UserRole,
        RightIconImageFileRole,
        NameRole,
        LeftIconMaxSizeRole,
        RightIconMaxSizeRole,
        LeftIconCodePointRole,
        RightIconCodePointRole,
        RightFontIconColorRole,
    };
    Q_ENUM(Role)

    explicit TvTabBarModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(const QList<TabBarItem> &items);

public Q_SLOTS:
    void updateRightIcon(int index, const QString &iconFilename, double iconMaxSize);
    void updateRightFontIcon(int index, const QString &iconCodePoint, const QString &iconColor,
                             double iconMaxSize);

private:
    QList<TabBarItem> m_items;
};
