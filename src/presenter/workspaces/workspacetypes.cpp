/*
 * Lets QML name the presenter's type without creating one.
 */
#include "workspaces/workspacetypes.h"

#include "workspaces/layoutworkspacepresenter.h"

#include <QQmlEngine>

void registerWorkspaceTypes()
{
    // Instantiating it in QML fails with this message.
    qmlRegisterUncreatableType<LayoutWorkspacePresenter>(
        "Torvak", 1, 0, "LayoutWorkspacePresenter",
        QStringLiteral("LayoutWorkspacePresenter is created by the application"));
}
