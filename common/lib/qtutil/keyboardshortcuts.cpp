/*
 * Keeps a map from shortcut name to key in step with the rows of the list model, and fills that
 * model from a fixed table of defaults. Every change signal of the model leads to
 * updateShortcutMap, which builds the map anew from all rows. addDefaultShortcuts only appends
 * rows, and the map follows through the insert signal.
 */
#include "qtutil/keyboardshortcuts.h"

#include <QKeyCombination>
#include <QKeySequence>

#include <memory>

KeyboardShortcuts::KeyboardShortcuts(QObject *parent) : ListModel(parent)
{
    // The model does not watch its rows, so a shortcut changed in place reaches the map only if
    // its owner calls rowChanged, which emits this signal.
    connect(this, &QAbstractItemModel::dataChanged, this, &KeyboardShortcuts::updateShortcutMap);
    connect(this, &QAbstractItemModel::rowsInserted, this, &KeyboardShortcuts::updateShortcutMap);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &KeyboardShortcuts::updateShortcutMap);
    connect(this, &QAbstractItemModel::rowsMoved, this, &KeyboardShortcuts::updateShortcutMap);
    // A reset (clear) changes the rows as well; without it the map would keep names of
    // shortcuts that no longer exist.
    connect(this, &QAbstractItemModel::modelReset, this, &KeyboardShortcuts::updateShortcutMap);
}

void KeyboardShortcuts::updateShortcutMap()
{
    // Starting from an empty map drops the names of removed rows without tracking them. If two
    // rows share a name, the later row's key replaces the earlier one.
    QVariantMap map;
    for (const auto &row : rows())
        map.insert(row->name(), QVariant::fromValue(row->key()));
    set_shortcuts(map);
}

namespace {

// One entry of the table below. Its texts are plain literals that become QStrings only when a row
// is made, and they are read as Latin-1, so they must stay within that character set.
struct DefaultShortcut
{
    const char *name;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    const char *description;
};

// Rows are appended in this order. Names must be unique because they are the keys of the map,
// while two entries may share a key combination. Empty braces mean that no modifier is held.
const DefaultShortcut defaultShortcuts[] = {
    {"toggleFileManagementDraw", {}, Qt::Key_F7, "Toggle the visibility of the file manager"},
    {"toggleMeasurementsDraw", {}, Qt::Key_F8, "Toggle the visibility of the cursor measurements"},
    {"showMathChannelSetup", {}, Qt::Key_F6, "Show the math channel setup"},
    {"toggleDistanceTime", {}, Qt::Key_F9, "Toggle between distance and time mode"},
    {"toggleTrackMapMode", {}, Qt::Key_F10, "Toggle track map follow mode"},
    {"toggleDualCursorMode", {}, Qt::Key_D, "Toggle dual cursor mode"},
    {"switchPrimarySecondaryCursor", {}, Qt::Key_S, "Switch the primary and secondary cursor"},
    {"moveSecondaryCursorToPrimary", {}, Qt::Key_B, "Move the secondary cursor to primary"},
    {"selectPreviousPage", {}, Qt::Key_PageUp, "Select Previous Page"},
    {"selectNextPage", {}, Qt::Key_PageDown, "Select Next Page"},
    {"selectNextActiveSection", {}, Qt::Key_BracketRight, "Select Next Active Race Section"},
    {"selectPreviousActiveSection", {}, Qt::Key_BracketLeft, "Select Previous Active Race Section"},
    // Shares the semicolon with toggleCurrentSectionVisibility below; the views decide which
    // handler sees the key first.
    {"toggleVisibilityOfSelectedActiveRaceSection",
     {},
     Qt::Key_Semicolon,
     "Toggle Visibility of the Selected Active Race Section"},
    {"reduceOffsetOfSelectedActiveSection",
     {},
     Qt::Key_Comma,
     "Reduce Offset of the Selected Active Section"},
    {"increaseOffsetOfSelectedActiveSection",
     {},
     Qt::Key_Period,
     "Increase Offset of the Selected Active Section"},
    {"setOffsetOfSelectedActiveSectionToCursor",
     {},
     Qt::Key_Apostrophe,
     "Single Cursor: Offset set to Cursor Value / Dual Cursor: Offset adjusted by difference"},
    {"toggleCurrentSectionVisibility",
     {},
     Qt::Key_Semicolon,
     "Toggle the visibility of the current section"},

    {"selectPreviousSubwindow", Qt::ControlModifier, Qt::Key_PageUp, "Select Previous Subwindow"},
    {"selectNextSubwindow", Qt::ControlModifier, Qt::Key_PageDown, "Select Next Subwindow"},
    {"showPageSearch", Qt::ControlModifier, Qt::Key_P, "Show Page Search"},
    {"showWorkspaceSearch", Qt::ControlModifier, Qt::Key_W, "Show Workspace Search"},
    {"closeSelectedPage", Qt::ControlModifier, Qt::Key_Q, "Close Selected Page"},
    {"closeAllPages", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q, "Close All Pages"},
    {"setWorkspaceLayout1", Qt::ControlModifier, Qt::Key_1, "Set Workspace Layout #1"},
    {"setWorkspaceLayout2", Qt::ControlModifier, Qt::Key_2, "Set Workspace Layout #2"},
    {"setWorkspaceLayout3", Qt::ControlModifier, Qt::Key_3, "Set Workspace Layout #3"},
    {"setWorkspaceLayout4", Qt::ControlModifier, Qt::Key_4, "Set Workspace Layout #4"},
    {"toggleWorkspaceAuxPage", Qt::ControlModifier, Qt::Key_QuoteLeft, "Toggle Auxilary Page"},
    {"reduceOffsetOfSelectedActiveSectionFast", Qt::ControlModifier, Qt::Key_Comma,
     "Quickly Reduce Offset of the Selected Active Section"},
    {"increaseOffsetOfSelectedActiveSectionFast", Qt::ControlModifier, Qt::Key_Period,
     "Quickly Increase Offset of the Selected Active Section"},
};

} // namespace

// Adds to whatever the model already holds, so a second call would list each shortcut twice, while
// the map would keep one entry per name.
void addDefaultShortcuts(KeyboardShortcuts &model)
{
    for (const DefaultShortcut &entry : defaultShortcuts) {
        // Joins modifiers and key into one number: Ctrl (0x04000000) with Q (0x51) gives
        // 0x04000051, and adding Shift (0x02000000) gives 0x06000051.
        const QKeyCombination combination(entry.modifiers, entry.key);
        auto shortcut = std::make_unique<KeyboardShortcut>();
        shortcut->set_name(QString::fromLatin1(entry.name));
        shortcut->set_description(QString::fromLatin1(entry.description));
        shortcut->set_key(uint(combination.toCombined()));
        // Portable text is the same on every platform and in every language, for example
        // "Ctrl+Shift+Q".
        shortcut->set_keyName(QKeySequence(combination).toString(QKeySequence::PortableText));
        // The row is filled in before it is appended, because appending rebuilds the map at once
        // from the name and key it finds. The model owns the row from here on.
        model.append(std::move(shortcut));
    }
}
