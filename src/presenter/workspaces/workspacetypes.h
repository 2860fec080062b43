#pragma once

// Makes the workspace presenter's type known to QML (module Torvak 1.0), where each window
// reaches its own as the context property "workspacePresenter".
void registerWorkspaceTypes();
