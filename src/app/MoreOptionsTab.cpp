// The "More Options" tab's controls; see MoreOptionsTab.h.
#include "app/MoreOptionsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "base/TextTools.h"

namespace {

QString Q(const std::string& Text)
{
    return QString::fromStdString(Text);
}

}  // namespace

// Builds one vertical layout on Sheet and returns a vector aligned with Rows by index, which
// MoreOptionValues, ShowMoreOptionValues and RefusedMoreOption rely on when they pair Controls[i]
// with Rows[i].
std::vector<QWidget*> BuildMoreOptionControls(QWidget* Sheet, const std::vector<TMoreOption>& Rows)
{
    std::vector<QWidget*> controls;
    auto* rows = new QVBoxLayout(Sheet);
    rows->setContentsMargins(8, 12, 8, 8);
    TMoreValues defaults;
    for (const TMoreOption& o : Rows) {
        // The default is recorded before the caption test, so defaults[i] stays aligned with
        // Rows[i] even for rows that get no control.
        defaults.push_back(o.Default);
        if (!o.Caption) {
            controls.push_back(nullptr);
            continue;
        }
        QWidget* control = nullptr;
        QWidget* line = nullptr;  // the control, with its caption where it has one
        const QString caption = QString::fromUtf8(o.Caption);
        // A check box shows its own caption, so it is both the control and the line; every other
        // kind gets a row widget holding a label and the control.
        if (o.Kind == TOptionKind::Check) {
            control = line = new QCheckBox(caption, Sheet);
        } else {
            line = new QWidget(Sheet);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(caption, line);
            if (o.Kind == TOptionKind::Choice) {
                auto* box = new QComboBox(line);
                for (const std::string& item : ChoiceItems(o)) box->addItem(Q(item));
                control = box;
            } else if (o.Kind == TOptionKind::Count) {
                auto* box = new QSpinBox(line);
                box->setRange(o.Least, o.Most);
                // When the spin box sits at Least, it shows LeastText in place of the number.
                box->setSpecialValueText(QString::fromUtf8(o.LeastText));
                control = box;
            } else {
                control = new QLineEdit(line);
            }
            // The buddy lets the label's shortcut move focus to the control.
            label->setBuddy(control);
            row->addWidget(label);
            // Stretch factor 1 gives the control the spare width and leaves the label at its
            // natural size.
            row->addWidget(control, 1);
        }
        if (o.Key) control->setObjectName(QString::fromUtf8(o.Key));
        rows->addWidget(line);
        if (o.Help && *o.Help) {
            auto* help = new QLabel(QStringLiteral(" - ") + QString::fromUtf8(o.Help), Sheet);
            help->setWordWrap(true);
            rows->addWidget(help);
        }
        rows->addSpacing(8);
        controls.push_back(control);
    }
    // The trailing stretch keeps the rows packed at the top when the sheet is taller than its
    // contents.
    rows->addStretch(1);
    ShowMoreOptionValues(Rows, controls, defaults);
    return controls;
}

// Starts from Others resized to Rows.size(), so rows without a control keep their value, missing
// entries become empty and extra entries are dropped; then each control overwrites its own row.
TMoreValues MoreOptionValues(const std::vector<TMoreOption>& Rows,
                             const std::vector<QWidget*>& Controls, const TMoreValues& Others)
{
    TMoreValues values = Others;
    values.resize(Rows.size());
    for (size_t i = 0; i < Rows.size() && i < Controls.size(); ++i) {
        const QWidget* c = Controls[i];
        if (!c) continue;
        switch (Rows[i].Kind) {
            case TOptionKind::Check:
                values[i] = static_cast<const QCheckBox*>(c)->isChecked() ? "1" : "0";
                break;
            case TOptionKind::Choice: {
                const std::vector<std::string> words = ChoiceWords(Rows[i]);
                const int k = static_cast<const QComboBox*>(c)->currentIndex();
                // A combo box with no selection reports index -1; that index, or one past
                // ChoiceWords, yields the row's Default instead of a word.
                values[i] = k >= 0 && size_t(k) < words.size() ? words[size_t(k)] : Rows[i].Default;
                break;
            }
            case TOptionKind::Count:
                values[i] = std::to_string(static_cast<const QSpinBox*>(c)->value());
                break;
            case TOptionKind::Text:
                values[i] = static_cast<const QLineEdit*>(c)->text().toStdString();
                break;
        }
    }
    return values;
}

// A value is shown only when it exists and MoreOptionRefuses accepts it; otherwise the row's
// Default is shown. For example, Values shorter than Rows gives the trailing rows their defaults.
void ShowMoreOptionValues(const std::vector<TMoreOption>& Rows,
                          const std::vector<QWidget*>& Controls, const TMoreValues& Values)
{
    for (size_t i = 0; i < Rows.size() && i < Controls.size(); ++i) {
        const TMoreOption& o = Rows[i];
        QWidget* c = Controls[i];
        if (!c) continue;
        const std::string v = i < Values.size() && MoreOptionRefuses(o, Values[i]).empty()
                                  ? Values[i]
                                  : std::string(o.Default);
        switch (o.Kind) {
            case TOptionKind::Check:
                static_cast<QCheckBox*>(c)->setChecked(v == "1");
                break;
            case TOptionKind::Choice: {
                const std::vector<std::string> words = ChoiceWords(o);
                const auto at = std::find(words.begin(), words.end(), v);
                static_cast<QComboBox*>(c)->setCurrentIndex(
                    at == words.end() ? -1 : int(at - words.begin()));
                break;
            }
            case TOptionKind::Count:
                // Text that does not parse as a number puts the spin box at Least.
                static_cast<QSpinBox*>(c)->setValue(IntOrDefault(v, o.Least));
                break;
            case TOptionKind::Text:
                static_cast<QLineEdit*>(c)->setText(Q(v));
                break;
        }
    }
}

std::pair<QWidget*, std::string> RefusedMoreOption(const std::vector<TMoreOption>& Rows,
                                                   const std::vector<QWidget*>& Controls)
{
    // The empty Others only fills rows without a control, and the loop skips those rows.
    const TMoreValues values = MoreOptionValues(Rows, Controls, TMoreValues(Rows.size()));
    for (size_t i = 0; i < Rows.size() && i < Controls.size(); ++i) {
        if (!Controls[i]) continue;
        // A non-empty message, which describes what the row accepts, marks the first refused
        // control; later rows are not checked.
        std::string accepts = MoreOptionRefuses(Rows[i], values[i]);
        if (!accepts.empty()) return {Controls[i], std::move(accepts)};
    }
    return {nullptr, std::string()};
}

// Each control is connected through the signal of its own type; a null entry fails every
// qobject_cast and gets no connection. Each connection is bound to Context, so Qt drops it when
// Context is destroyed.
void WhenMoreOptionChanges(const std::vector<QWidget*>& Controls, QObject* Context,
                           const std::function<void()>& Changed)
{
    for (QWidget* control : Controls) {
        if (auto* check = qobject_cast<QCheckBox*>(control))
            QObject::connect(check, &QCheckBox::toggled, Context, Changed);
        if (auto* box = qobject_cast<QComboBox*>(control))
            QObject::connect(box, &QComboBox::currentIndexChanged, Context, Changed);
        if (auto* spin = qobject_cast<QSpinBox*>(control))
            QObject::connect(spin, &QSpinBox::valueChanged, Context, Changed);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            QObject::connect(edit, &QLineEdit::textChanged, Context, Changed);
    }
}
