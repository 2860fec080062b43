/*
 * Mirrors the user-function list of a model on another thread and sends the selected function's
 * edits back as queued calls. updateFunctionsFromModel replaces m_functions, then refreshes the
 * flags, the selection and the tabs from it. Parameter and state rows are edited inside the
 * properties object, so they must be collected from there before sending. m_selectedSerial is set
 * with each selection and returned with the edit, tying it to the function that was shown.
 */
#include "mathchannels/functionspresenter.h"

#include "mathchannels/diagnosticlines.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/queuedcall.h"

#include <algorithm>
#include <cmath>

QRegularExpression FunctionsPresenter::namePattern()
{
    return MathChannelsModel::codeNamePattern();
}

int FunctionsPresenter::nameMaximumLength()
{
    return MathChannelsModel::maximumNameLength;
}

FunctionsPresenter::FunctionsPresenter(QObject *parent, MathChannelsModel *model)
    : QObject(parent), m_model(model)
{
    m_selectedFunction = new FunctionPropertiesPresenter(this);
    m_valid = false;
    m_errors = false;
    // No function is loaded yet, so the first list, even an empty one, makes changeSelection
    // correct this index.
    m_selectedIndex = 0;
    m_tabModel = new TvTabBarModel(this);
    // Connected before the list is requested, so its answer finds a receiver.
    connect(m_model, &MathChannelsModel::functionsChanged, this,
            &FunctionsPresenter::updateFunctionsFromModel, Qt::QueuedConnection);
    queueModelCall(m_model, "announceAllFunctions");
}

void FunctionsPresenter::add(const QString &name)
{
    // Nothing is added here; the new function appears, and is selected, when a longer list
    // arrives.
    queueModelCall(m_model, "addFunction", Q_ARG(QString, name));
}

void FunctionsPresenter::remove(int index)
{
    queueModelCall(m_model, "removeFunction", Q_ARG(int, index));
}

void FunctionsPresenter::changeSelection(int index, bool forceChangeUpdate)
{
    const int n = int(m_functions.size());
    const int s = m_selectedIndex;
    // An index that contradicts the list, such as 0 with no functions or -1 with some, forces the
    // refresh even if the caller did not.
    const bool forced = forceChangeUpdate || (n > 0 && s < 0) || (n == 0 && s >= 0);
    // With two functions, index 5 becomes 1; with none, the result is -1.
    const int target = n == 0 ? -1 : std::clamp(index, 0, n - 1);
    if (target == s && !forced)
        return;
    m_selectedIndex = target;
    Q_EMIT selectedIndexChanged(target);

    FunctionPropertiesPresenter *p = m_selectedFunction;
    if (target >= 0) {
        const MathChannelsFunctionProperties &f = m_functions[target];
        // The exact 64-bit serial is kept here for sending, since the double property holds whole
        // numbers exactly only up to 2^53.
        m_selectedSerial = f.serial;
        p->set_serial(double(f.serial));
        p->set_name(f.name);
        p->set_code(f.code);
        p->set_description(f.description);
        // The model answers every send with the function as it now holds it. Rows equal to the
        // ones shown are kept as they are: a reset would rebuild the row being typed into and
        // lose what is typed there.
        if (p->persistentVariables()->items() != f.persistentVariables)
            p->persistentVariables()->setItems(f.persistentVariables);
        // Compared separately from the state variables, so a change in one list leaves the other's
        // rows alone.
        if (p->parameters()->items() != f.parameters)
            p->parameters()->setItems(f.parameters);
        QList<StringDoubleItem> rows;
        // The error rows have no number, hence NaN.
        for (const UserCodeDiagnostic &d : f.diagnostics)
            rows.append({QString::fromStdString(d.message), std::nan("")});
        p->errors()->setItems(rows);
        p->set_errorLines(diagnosticLines(f.diagnostics));
        p->set_valid(true);
    } else {
        m_selectedSerial = 0;
        p->set_serial(0);
        p->set_name(QString());
        p->set_code(QString());
        p->set_description(QString());
        // With nothing selected the rows are cleared without comparing, as there is no input to
        // preserve.
        p->parameters()->clear();
        p->persistentVariables()->clear();
        p->errors()->clear();
        p->set_errorLines({});
        p->set_valid(false);
    }
}

void FunctionsPresenter::applySelectedFunctionChangesToModel()
{
    const FunctionPropertiesPresenter *p = m_selectedFunction;
    // Diagnostics are left empty: the record carries only what the user can edit, plus the serial.
    MathChannelsFunctionProperties f;
    f.name = p->name();
    f.code = p->code();
    f.description = p->description();
    f.parameters = p->parameters()->items();
    f.persistentVariables = p->persistentVariables()->items();
    // Taken from the last selection, not from the index, which may mean another function by the
    // time the call runs.
    f.serial = m_selectedSerial;
    queueModelCall(m_model, "updateFunction", Q_ARG(int, m_selectedIndex),
                   Q_ARG(MathChannelsFunctionProperties, f));
}

void FunctionsPresenter::updateFunctionsFromModel(
    const QList<MathChannelsFunctionProperties> &functionProperties)
{
    // The old count must be read before the assignment below.
    const qsizetype oldCount = m_functions.size();
    m_functions = functionProperties;
    set_valid(!m_functions.isEmpty());
    set_errors(std::any_of(m_functions.cbegin(), m_functions.cend(),
                           [](const auto &f) { return !f.diagnostics.isEmpty(); }));
    // A grown list selects its last function; otherwise the old index is clamped, so removing the
    // last of three moves the selection from 2 to 1.
    changeSelection(m_functions.size() > oldCount ? int(m_functions.size()) - 1 : m_selectedIndex,
                    true);
    synchroniseTabs();
}

void FunctionsPresenter::synchroniseTabs()
{
    QList<TabBarItem> rows;
    rows.reserve(m_functions.size());
    for (const MathChannelsFunctionProperties &f : std::as_const(m_functions)) {
        TabBarItem row;
        row.name = f.name;
        // Rows start unmarked each time, so a corrected function loses its icon on the next
        // rebuild.
        if (!f.diagnostics.isEmpty()) {
            row.rightIconCodePoint = QString(QChar(0xE002));
            row.rightFontIconColor = QStringLiteral("#FF0000");
            row.rightIconMaxSize = 20;
        }
        rows.append(row);
    }
    m_tabModel->setItems(rows);
}

void FunctionsPresenter::compileMathChannels()
{
    // Runs after edits already queued, so those are applied first.
    queueModelCall(m_model, "compileMathChannels");
}

void FunctionsPresenter::load(const QUrl &fileURL)
{
    // A URL that is not a local file arrives as an empty path.
    queueModelCall(m_model, "loadFunction", Q_ARG(QString, fileURL.toLocalFile()));
}

void FunctionsPresenter::save(int index, const QUrl &fileURL)
{
    queueModelCall(m_model, "saveFunction", Q_ARG(int, index),
                   Q_ARG(QString, fileURL.toLocalFile()));
}
