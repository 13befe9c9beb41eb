// The "More Options" tab's controls; see MoreOptionsTab.h.
#include "app/MoreOptionsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

std::vector<QWidget*> BuildMoreOptionControls(QWidget* Sheet)
{
    std::vector<QWidget*> controls;
    auto* rows = new QVBoxLayout(Sheet);
    rows->setContentsMargins(8, 12, 8, 8);
    for (const TMoreOption& o : MoreOptions()) {
        QWidget* control = nullptr;
        QWidget* line = nullptr;  // the control, with its caption where it has one
        const QString caption = QString::fromUtf8(o.Caption);
        if (o.Kind == TOptionKind::Check) {
            control = line = new QCheckBox(caption, Sheet);
        } else {
            line = new QWidget(Sheet);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(caption, line);
            if (o.Kind == TOptionKind::Choice) {
                auto* box = new QComboBox(line);
                for (const char* item : o.Items) box->addItem(QString::fromUtf8(item));
                control = box;
            } else {
                auto* box = new QSpinBox(line);
                box->setRange(o.Least, o.Most);
                box->setSpecialValueText(QString::fromUtf8(o.LeastText));
                control = box;
            }
            label->setBuddy(control);
            row->addWidget(label);
            row->addWidget(control, 1);
        }
        control->setObjectName(QString::fromUtf8(o.Key));
        rows->addWidget(line);
        if (*o.Help) {
            auto* help = new QLabel(QStringLiteral(" - ") + QString::fromUtf8(o.Help), Sheet);
            help->setWordWrap(true);
            rows->addWidget(help);
        }
        rows->addSpacing(8);
        controls.push_back(control);
    }
    rows->addStretch(1);
    ShowMoreOptionValues(controls, DefaultMoreValues());
    return controls;
}

TMoreValues MoreOptionValues(const std::vector<QWidget*>& Controls)
{
    TMoreValues values;
    const std::vector<TMoreOption>& options = MoreOptions();
    for (size_t i = 0; i < options.size() && i < Controls.size(); ++i) {
        const QWidget* c = Controls[i];
        switch (options[i].Kind) {
            case TOptionKind::Check:
                values.push_back(static_cast<const QCheckBox*>(c)->isChecked() ? 1 : 0);
                break;
            case TOptionKind::Choice:
                values.push_back(static_cast<const QComboBox*>(c)->currentIndex());
                break;
            case TOptionKind::Count:
                values.push_back(static_cast<const QSpinBox*>(c)->value());
                break;
        }
    }
    return values;
}

void ShowMoreOptionValues(const std::vector<QWidget*>& Controls, const TMoreValues& Values)
{
    const std::vector<TMoreOption>& options = MoreOptions();
    for (size_t i = 0; i < options.size() && i < Controls.size(); ++i) {
        const TMoreOption& o = options[i];
        const int32_t v = i < Values.size() && InRange(o, Values[i]) ? Values[i] : o.Default;
        QWidget* c = Controls[i];
        switch (o.Kind) {
            case TOptionKind::Check:
                static_cast<QCheckBox*>(c)->setChecked(v != 0);
                break;
            case TOptionKind::Choice:
                static_cast<QComboBox*>(c)->setCurrentIndex(v);
                break;
            case TOptionKind::Count:
                static_cast<QSpinBox*>(c)->setValue(v);
                break;
        }
    }
}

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
    }
}
