/*
 * Mirrors the formula list of a model on another thread and sends edits of the selected formula
 * back to it. Each list enters through updateFormulasFromModel, which replaces m_formulas and then
 * derives the flags, the toast, the selection and the tabs from it. Edits leave as queued calls
 * and do not touch m_formulas, so the copy changes only with the model's next announcement. An
 * empty list is shown as selected index -1.
 */
#include "mathchannels/formulaspresenter.h"

#include "mathchannels/diagnosticlines.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/queuedcall.h"
#include "presenter/toastmanager.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

// A formula without errors keeps the default icon fields, so rebuilding its row is enough to
// remove the marker.
TabBarItem tabRow(const QString &name, bool faulty)
{
    TabBarItem row;
    row.name = name;
    if (faulty) {
        row.rightIconCodePoint = QString(QChar(0xE002));
        row.rightFontIconColor = QStringLiteral("#FF0000");
        row.rightIconMaxSize = 20;
    }
    return row;
}

} // namespace

QRegularExpression FormulasPresenter::namePattern()
{
    return MathChannelsModel::formulaNamePattern();
}

FormulasPresenter::FormulasPresenter(QObject *parent, MathChannelsModel *model)
    : QObject(parent), m_model(model)
{
    m_selectedFormula = new FormulaPropertiesPresenter(this);
    m_valid = false;
    m_errors = false;
    // Index 0 with no formulas is a mismatch that changeSelection treats as forced, so even an
    // empty first list moves the selection to -1 and clears the properties.
    m_selectedIndex = 0;
    m_tabModel = new TvTabBarModel(this);
    connect(m_model, &MathChannelsModel::formulasChanged, this,
            &FormulasPresenter::updateFormulasFromModel, Qt::QueuedConnection);
    // Asked for only after the connection exists, so the answer cannot be missed.
    queueModelCall(m_model, "announceAllFormulas");
}

void FormulasPresenter::add(const QString &name)
{
    queueModelCall(m_model, "addFormula", Q_ARG(QString, name));
}

void FormulasPresenter::remove(int index)
{
    queueModelCall(m_model, "removeFormula", Q_ARG(int, index));
}

void FormulasPresenter::changeSelection(int index, bool forceChangeUpdate)
{
    const int n = int(m_formulas.size());
    const int s = m_selectedIndex;
    // Besides the caller's wish, a refresh is forced when the old index does not fit the list:
    // formulas exist but none was selected, or one was selected and the list is now empty.
    const bool forced = forceChangeUpdate || (n > 0 && s < 0) || (n == 0 && s >= 0);
    // With three formulas, index 7 becomes 2 and -1 becomes 0. The empty case is split off because
    // std::clamp needs a lower bound no greater than the upper.
    const int target = n == 0 ? -1 : std::clamp(index, 0, n - 1);
    if (target == s && !forced)
        return;
    // The index is announced before the properties are filled, so a handler of this signal still
    // reads the previous formula's values. A forced refresh announces it even when it is
    // unchanged.
    m_selectedIndex = target;
    Q_EMIT selectedIndexChanged(target);

    FormulaPropertiesPresenter *p = m_selectedFormula;
    if (target >= 0) {
        // This reference points into m_formulas, so handlers of the setters below must not replace
        // that list.
        const MathChannelsFormulaProperties &f = m_formulas[target];
        p->set_id(int(f.id.raw()));
        p->set_name(f.name);
        p->set_code(f.code);
        p->set_units(f.units);
        // An unset colour shows as black, with the alpha dropped like any other.
        p->set_color(f.color.isValid() ? f.color.name(QColor::HexRgb) : QStringLiteral("#000000"));
        p->set_decPlaces(f.decPlaces);
        p->set_displayMin(f.displayMin);
        p->set_displayMax(f.displayMax);
        p->set_warningMin(f.warningMin);
        p->set_warningMax(f.warningMax);
        p->set_interpolate(f.interpolate);
        p->set_sampleIntervalS(f.sampleIntervalS);
        QList<StringDoubleItem> rows;
        // Messages have only text; NaN fills the number half of the row.
        for (const UserCodeDiagnostic &d : f.diagnostics)
            rows.append({QString::fromStdString(d.message), std::nan("")});
        p->errors()->setItems(rows);
        p->set_errorLines(diagnosticLines(f.diagnostics));
        p->set_valid(true);
    } else {
        p->set_id(0);
        p->set_name(QString());
        p->set_code(QString());
        p->set_units(QString());
        p->set_color(QString());
        p->set_decPlaces(0);
        p->set_displayMin(0);
        p->set_displayMax(0);
        p->set_warningMin(0);
        p->set_warningMax(0);
        p->set_interpolate(true);
        p->set_sampleIntervalS(0.02);
        p->errors()->clear();
        p->set_errorLines({});
        p->set_valid(false);
    }
}

void FormulasPresenter::applySelectedFormulaChangesToModel()
{
    const FormulaPropertiesPresenter *p = m_selectedFormula;
    MathChannelsFormulaProperties f;
    // The id names the formula the edits are for: the model drops them when a removal has
    // moved another formula to the selected index.
    f.id = TorvakId(TorvakId::Raw(p->id()));
    f.name = p->name();
    f.code = p->code();
    f.units = p->units();
    // Text that names no colour gives an invalid QColor, the same as an unset one.
    f.color = QColor::fromString(p->color());
    // A formula without a colour shows as black; sent back as shown, it stays without one and
    // keeps being drawn in its plot's colour rather than in black.
    if (m_selectedIndex >= 0 && m_selectedIndex < m_formulas.size()) {
        const MathChannelsFormulaProperties &shown = m_formulas[m_selectedIndex];
        // The comparison is by exact text: "#000000" keeps the colour unset, while "black" is sent
        // as a real colour.
        if (shown.id == f.id && !shown.color.isValid() && p->color() == QStringLiteral("#000000"))
            f.color = QColor();
    }
    f.decPlaces = p->decPlaces();
    f.displayMin = p->displayMin();
    f.displayMax = p->displayMax();
    f.warningMin = p->warningMin();
    f.warningMax = p->warningMax();
    f.interpolate = p->interpolate();
    f.sampleIntervalS = p->sampleIntervalS();
    // Index and id travel together because the list may change before the queued call runs.
    queueModelCall(m_model, "updateFormula", Q_ARG(int, m_selectedIndex),
                   Q_ARG(MathChannelsFormulaProperties, f));
}

void FormulasPresenter::updateFormulasFromModel(
    const QList<MathChannelsFormulaProperties> &formulaProperties)
{
    // Read before the list is replaced, as growth decides the selection below.
    const qsizetype oldCount = m_formulas.size();
    m_formulas = formulaProperties;
    set_valid(!m_formulas.isEmpty());
    // The toast appears only when the list goes from no errors to some; further lists that still
    // have errors do not repeat it.
    const bool hadErrors = m_errors;
    set_errors(std::any_of(m_formulas.cbegin(), m_formulas.cend(),
                           [](const auto &f) { return !f.diagnostics.isEmpty(); }));
    if (m_errors && !hadErrors)
        showErrorToast();
    // A longer list selects its last formula, so going from 2 to 3 selects index 2. Otherwise the
    // index is kept and clamped. The refresh is forced because the same index may now hold other
    // content.
    changeSelection(m_formulas.size() > oldCount ? int(m_formulas.size()) - 1 : m_selectedIndex,
                    true);
    synchroniseTabs();
}

QString FormulasPresenter::errorMessage(const QStringList &names)
{
    // Five names A to E give "A, B, C (+2 more)"; up to three are listed in full.
    const QString more =
        names.size() <= 3 ? QString() : QObject::tr(" (+%1 more)").arg(names.size() - 3);
    // Both strings go into one arg call, which substitutes in a single pass, so a "%2" inside a
    // formula name stays as typed.
    return QObject::tr("Math channel error in: %1%2. Check the Math Channels panel.")
        .arg(names.mid(0, 3).join(QStringLiteral(", ")), more);
}

void FormulasPresenter::showErrorToast()
{
    QStringList names;
    for (const MathChannelsFormulaProperties &f : std::as_const(m_formulas)) {
        if (!f.diagnostics.isEmpty())
            names.append(f.name);
    }
    ToastManager::instance()->show(errorMessage(names), ToastManager::Error, 7000);
}

void FormulasPresenter::synchroniseTabs()
{
    QList<TabBarItem> rows;
    rows.reserve(m_formulas.size());
    for (const MathChannelsFormulaProperties &f : std::as_const(m_formulas))
        rows.append(tabRow(f.name, !f.diagnostics.isEmpty()));
    // The whole tab list is rebuilt from m_formulas, so names and markers cannot lag behind it.
    m_tabModel->setItems(rows);
}

void FormulasPresenter::compileMathChannels()
{
    // Queued calls run in the order posted, so edits sent earlier reach the model before this.
    queueModelCall(m_model, "compileMathChannels");
}

void FormulasPresenter::load(const QUrl &fileURL)
{
    // toLocalFile gives an empty string for a URL that is not a local file.
    queueModelCall(m_model, "loadFormula", Q_ARG(QString, fileURL.toLocalFile()));
}

void FormulasPresenter::save(int index, const QUrl &fileURL)
{
    queueModelCall(m_model, "saveFormula", Q_ARG(int, index),
                   Q_ARG(QString, fileURL.toLocalFile()));
}
