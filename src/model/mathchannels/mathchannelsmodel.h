#pragma once

#include "channels/channelproperties.h"
#include "logdata/mathchannelevaluator.h"
#include "mathchannels/mathchannelscompiler.h"
#include "mathchannels/mathchannelsevaluation.h"
#include "mathchannels/mathchannelsformulaproperties.h"
#include "mathchannels/mathchannelsfunctionproperties.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class LVChannelManager;

// The math channels: the user's formulas, each computing one user channel, and the user
// functions formulas call. It owns both lists, keeps their names unique, gives every formula a
// user channel in the channel manager, keeps the store current, compiles everything and
// evaluates the formulas over a log.
//
// Made on the GUI thread, it reads its store at once and is then moved to the model worker
// thread, where every slot runs: presenters queue calls by slot name and receive the two list
// signals over queued connections; the per-log data model calls compileMathChannels and
// computeMathChannelValues directly on that thread. stopEvaluations alone may be called from
// another thread.
//
// The store ("math_channels.json" in the application-data folder) is written atomically after
// every accepted change. A store that cannot be read is set aside under another name, never
// overwritten; one read only in part (entries, keys or values the model does not know) is kept
// as it was beside the store before it is written again. Every failure to read or write a file
// is reported through fileOperationFailed, for the presenters to show.
class MathChannelsModel : public QObject, public MathChannelEvaluator
{
    Q_OBJECT

public:
    struct StorePaths
    {
        // The store, and the default it is seeded from when it does not exist.
        QString store;
        QString defaultStore;
    };
    // The store in the writable application-data folder; the default beside the program, or
    // the copy built into the program when there is none there.
    static StorePaths standardStorePaths();

    MathChannelsModel(QObject *parent, LVChannelManager *channelManager,
                      const StorePaths &paths = standardStorePaths());
    ~MathChannelsModel() override;

    QList<MathChannelsFormulaProperties> formulas() const { return m_formulas; }
    QList<MathChannelsFunctionProperties> functions() const { return m_functions; }
    std::vector<UserCodeDiagnostic> lastDiagnostics() const { return m_lastDiagnostics; }
    MathChannelsCompiler &compiler() { return m_compiler; }
    StorePaths storePaths() const { return m_paths; }

    // `base`, else `base` followed by 1, 2, 3, ... : the first that is not in `names`.
    static QString uniqueName(const QString &base, const QStringList &names);
    static QString uniqueItemName(const QString &base, const QList<StringDoubleItem> &items);

    // The rules for names, one for everything that names them: the setup dialog's name fields,
    // the store, formula and function files, and the model's own slots.
    static constexpr int maximumNameLength = 30;
    // A formula's name is its channel's name, as plots and lists show it: an ASCII letter, then
    // letters, digits, spaces and _ - / . ( ) % +, not ending in a space ("Drive Speed m/s").
    // Without anchors, as the dialog's validators take it.
    static QRegularExpression formulaNamePattern();
    // A function's name, and its inputs' and state variables' names, are names in code: an ASCII
    // letter, then letters, digits and underscores, without the reserved "___". The pattern
    // leaves the length to the maximum.
    static QRegularExpression codeNamePattern();
    static bool isFormulaName(const QString &name);
    static bool isCodeName(const QString &name);
    // The nearest formula name: characters outside the rule dropped, spaces trimmed and
    // collapsed, shortened to the maximum length; "formula" when what is left does not start
    // with a letter.
    static QString formulaNameFrom(const QString &name);
    // The nearest name formulas can call: characters outside the rule and anything before the
    // first letter dropped, runs of underscores shortened to two, shortened to the maximum
    // length; "function" when nothing is left.
    static QString functionNameFrom(const QString &name);
    // uniqueName that stays within the maximum length: the base is shortened to make room for
    // the counter. Function names are compared without regard to letter case, as the expression
    // library reads them: "Smooth" beside "smooth" would take over the calls made to it.
    static QString uniqueNameWithin(const QString &base, const QStringList &names,
                                    Qt::CaseSensitivity cs = Qt::CaseSensitive);

    static ChannelProperties channelPropertiesFromFormula(const MathChannelsFormulaProperties &f);

    QJsonObject toJson() const;
    // Replaces both lists with the document's; false, and nothing changed, when the document is
    // not a version 1 store. `reason` receives why.
    bool fromJson(const QJsonObject &root, QString *reason = nullptr);

    // How long the formulas may take over one log. A formula that takes longer than its own
    // budget is stopped, marked in error and not evaluated again until it (or a function) is
    // edited; one that runs into the end of the recomputation's budget is stopped without that
    // mark, and the formulas after it are left out of that recomputation.
    struct EvaluationBudgets
    {
        double formulaSeconds = MathChannelsEvaluation::timeBudgetSeconds;
        double recomputationSeconds = 2 * MathChannelsEvaluation::timeBudgetSeconds;
    };
    EvaluationBudgets evaluationBudgets() const { return m_budgets; }
    // Forgets which formulas ran out of their budget.
    void setEvaluationBudgets(const EvaluationBudgets &budgets);

    // The samples of every formula that can run on `log`, per formula channel.
    ChannelIDToSimpleResults computeMathChannelValues(const LogFile *log) override;
    // Any thread: ends evaluations in progress at their next check and skips every later one,
    // so that the worker thread can stop at exit.
    void stopEvaluations() { m_stopping.store(true, std::memory_order_relaxed); }

    // Gives every formula's channel to the channel manager again.
    void registerFormulaChannels();

public Q_SLOTS:
    void addFormula(QString name);
    void removeFormula(int index);
    void updateFormula(int index, MathChannelsFormulaProperties formulaProperties);
    void announceAllFormulas();
    QStringList formulaNames() const;
    void addFunction(QString name);
    void removeFunction(int index);
    void updateFunction(int index, MathChannelsFunctionProperties functionProperties);
    void announceAllFunctions();
    QStringList functionNames() const;

    bool loadMathChannels();
    bool saveMathChannels();
    void loadFormula(QString pathAndFilename);
    void saveFormula(int index, QString pathAndFilename);
    void loadFunction(QString pathAndFilename);
    void saveFunction(int index, QString pathAndFilename);

    void compileMathChannels() override;
    // Emits fileOperationFailed again for each failure reported while nothing was connected
    // to it (a store refused at construction), once.
    void announceFileOperationFailures();

Q_SIGNALS:
    void formulasChanged(QList<MathChannelsFormulaProperties> formulaProperties);
    void functionsChanged(QList<MathChannelsFunctionProperties> functionProperties);
    // A file could not be read or written; the text says which and why, for the user.
    // Failures while nothing is connected wait for announceFileOperationFailures.
    void fileOperationFailed(QString message);

private:
    void report(const QString &message);
    bool writeJson(const QString &path, const QJsonObject &object, QString *error) const;
    bool writeBytes(const QString &path, const QByteArray &bytes, QString *error) const;
    // The sample-interval message of a formula whose interval is unusable, else empty.
    static std::string sampleIntervalProblem(double seconds);
    // Adds an evaluation's message to the formula's diagnostics unless it is there already.
    bool noteEvaluationProblem(const QString &formulaName, const std::string &message);
    static std::string outOfBudgetMessage(const QString &formulaName, double seconds);
    // The formulas that ran out of their own budget are evaluated again.
    void forgetOutOfBudget() { m_outOfBudget.clear(); }

    LVChannelManager *m_channelManager;
    StorePaths m_paths;
    QList<MathChannelsFormulaProperties> m_formulas;
    QList<MathChannelsFunctionProperties> m_functions;
    quint64 m_lastFunctionSerial = 0;
    MathChannelsCompiler m_compiler;
    std::vector<UserCodeDiagnostic> m_lastDiagnostics;
    // The store exists but could not be read and is still in place: saving would lose it.
    bool m_storeUnreadable = false;
    QStringList m_unannouncedFailures;
    std::atomic<bool> m_stopping{false};
    EvaluationBudgets m_budgets;
    // The formulas that ran out of their own budget, with that budget: not evaluated until
    // edited.
    QHash<TorvakId, double> m_outOfBudget;
    // The formulas whose last evaluation was broken off: compiled afresh before they run again.
    QSet<QString> m_brokenOff;
};

// Registers the records' meta-types under their names, for queued signals and calls.
void registerMathChannelsMetaTypes();
