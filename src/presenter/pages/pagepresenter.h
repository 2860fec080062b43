#pragma once

#include "channels/torvakid.h"
#include "plot/plotpresenter.h"
#include "qtutil/property.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

// One page of a layout: its name, the channel of its preview plot and the root of its tree of
// plot panes, kept in a page file of its own. The page rewrites its file whenever its content
// changes, atomically, so the file is always the page as it stands or, when a write fails, as it
// stood. A page whose file held no pane tree (a damaged or foreign file) shows empty and is
// never written, so that file stays as it is. GUI thread only.
class PagePresenter : public QObject, public PlotRootOwner
{
    Q_OBJECT
    Q_INTERFACES(PlotRootOwner)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    TV_PROPERTY(TorvakId::Raw, previewChannelId)
    Q_PROPERTY(PlotPresenter *rootPlot READ rootPlot NOTIFY rootPlotChanged)
    // Empty while the page has no file (made from an object, or its file was deleted).
    Q_PROPERTY(QString filePath READ filePath NOTIFY filePathChanged)

public:
    // A page from a page object; its file path stays empty until setFilePath.
    PagePresenter(QObject *parent, const QJsonObject &page);
    // A page from its file. A file that cannot be opened gives a page with one empty pane; a
    // file that holds no pane tree gives a page without panes. The name is the file's base name.
    PagePresenter(QObject *parent, const QString &filePath);

    QString name() const { return m_name; }
    PlotPresenter *rootPlot() const { return m_rootPlot; }
    QString filePath() const { return m_filePath; }

    // Reads a page object; false, with nothing changed, when it holds no valid pane tree.
    bool fromJson(const QJsonObject &page);
    QJsonObject toJson() const;
    // The page object as the page file holds it: indented JSON text.
    QByteArray toJsonText() const;

    void setName(const QString &name);
    void setFilePath(const QString &filePath);
    // Moves the page file; false, with the path unchanged, when the move is refused.
    bool renameFile(const QString &newPath);

    void setRootPlot(PlotPresenter *plot) override;

public Q_SLOTS:
    // Writes the page file; false when the page has no panes (nothing is written) or the write
    // failed (the old file stays, and the failure is logged and shown).
    bool saveToDisk();

Q_SIGNALS:
    void nameChanged(const QString &name);
    void rootPlotChanged(PlotPresenter *rootPlot);
    void filePathChanged(const QString &filePath);
    void childPlottedChannelIdsChanged();
    void childDrawnEventIdsChanged();
    void layoutChanged();
    void previewSettingsChanged();
    // After each successful write of the page file.
    void saved();

private Q_SLOTS:
    void onRootLayoutChanged();

private:
    void connectInternals();

    QString m_name;
    PlotPresenter *m_rootPlot = nullptr;
    QString m_filePath;
    // Set once the page is built: reading a page never writes it.
    bool m_built = false;
    // The length of the last text written, to size the next one's buffer.
    mutable qsizetype m_lastTextSize = 0;
};
