// The "More Options" controls made from an option table: one row of each kind
// (and one not on the tab) gets its control, shows its default, carries values
// both ways, and a text its row does not take is found; in the window, such a
// text keeps Go! from running and puts the focus on its box.
#include "app/MoreOptionsTab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>

#include "../TestUtil.h"
#include "AppTestUtil.h"

namespace {

void SetsNothing(TJobSettings&, const std::string&) {}

std::string NoSlash(const std::string& Value)
{
    return Value.find('/') == std::string::npos ? std::string() : "a text without '/'";
}

// One row of each kind, the one without a caption among them.
const std::vector<TMoreOption>& Rows()
{
    static const std::vector<TMoreOption> rows = {
        {"Check Key", nullptr, TOptionKind::Check, "0", "Check caption", "what the check does",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr, SetsNothing},
        {"Choice Key", nullptr, TOptionKind::Choice, "b", "Choice caption:", "", "a|b|c",
         "Ay|Bee|Sea", 0, 1, "", nullptr, nullptr, SetsNothing},
        {"Hidden Key", "--hidden", TOptionKind::Text, "", nullptr, "not on the tab", nullptr,
         nullptr, 0, 1, "", "TEXT", nullptr, SetsNothing},
        {"Count Key", nullptr, TOptionKind::Count, "0", "Count caption:", "", nullptr, nullptr, 0,
         500, "Automatic", nullptr, nullptr, SetsNothing},
        {"Text Key", nullptr, TOptionKind::Text, "", "Text caption:", "", nullptr, nullptr, 0, 1,
         "", nullptr, NoSlash, SetsNothing},
    };
    return rows;
}

// The caption shown for a control: its own text, or its label's.
QString CaptionOf(const QWidget* Sheet, const QWidget* Control)
{
    if (const auto* check = qobject_cast<const QCheckBox*>(Control)) return check->text();
    for (const QLabel* label : Sheet->findChildren<QLabel*>())
        if (label->buddy() == Control) return label->text();
    return QString();
}

TEST(MoreOptionsTab, EachKindGetsItsControlShowingTheDefault)
{
    QWidget sheet;
    const std::vector<QWidget*> c = BuildMoreOptionControls(&sheet, Rows());
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[2], nullptr);
    const auto* check = qobject_cast<QCheckBox*>(c[0]);
    const auto* choice = qobject_cast<QComboBox*>(c[1]);
    const auto* count = qobject_cast<QSpinBox*>(c[3]);
    const auto* text = qobject_cast<QLineEdit*>(c[4]);
    ASSERT_TRUE(check && choice && count && text);
    const char* const keys[] = {"Check Key", "Choice Key", "", "Count Key", "Text Key"};
    const char* const captions[] = {"Check caption", "Choice caption:", "",
                                    "Count caption:", "Text caption:"};
    for (size_t i : {0, 1, 3, 4}) {
        EXPECT_EQ(c[i]->objectName(), keys[i]);
        EXPECT_EQ(CaptionOf(&sheet, c[i]), captions[i]);
    }
    // Each row's line on what it does, under its control; none for the hidden row.
    QStringList lines;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (label->text().startsWith(" - ")) lines << label->text();
    EXPECT_EQ(lines, QStringList{" - what the check does"});

    EXPECT_FALSE(check->isChecked());
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->itemText(0), "Ay");
    EXPECT_EQ(choice->itemText(2), "Sea");
    EXPECT_EQ(choice->currentText(), "Bee");
    EXPECT_EQ(count->minimum(), 0);
    EXPECT_EQ(count->maximum(), 500);
    EXPECT_EQ(count->text(), "Automatic");
    EXPECT_EQ(text->text(), "");
}

TEST(MoreOptionsTab, ValuesGoBothWaysAndARefusedOneShowsTheDefault)
{
    QWidget sheet;
    const std::vector<QWidget*> c = BuildMoreOptionControls(&sheet, Rows());
    // The hidden row keeps the value it was given; the others are the controls'.
    const TMoreValues kept = {"?", "?", "hidden text", "?", "?"};
    EXPECT_EQ(MoreOptionValues(Rows(), c, kept), (TMoreValues{"0", "b", "hidden text", "0", ""}));
    ShowMoreOptionValues(Rows(), c, {"1", "c", "", "42", "x y"});
    EXPECT_EQ(MoreOptionValues(Rows(), c, kept),
              (TMoreValues{"1", "c", "hidden text", "42", "x y"}));
    EXPECT_EQ(static_cast<QSpinBox*>(c[3])->text(), "42");
    // Values the rows do not take, as a settings file may hold them.
    ShowMoreOptionValues(Rows(), c, {"2", "d", "", "501", "a/b"});
    EXPECT_EQ(MoreOptionValues(Rows(), c, kept), (TMoreValues{"0", "b", "hidden text", "0", ""}));

    // Only a text box can hold what its row refuses.
    EXPECT_EQ(RefusedMoreOption(Rows(), c),
              std::make_pair(static_cast<QWidget*>(nullptr), std::string()));
    static_cast<QLineEdit*>(c[4])->setText("a/b");
    EXPECT_EQ(RefusedMoreOption(Rows(), c),
              std::make_pair(c[4], std::string("a text without '/'")));
    static_cast<QLineEdit*>(c[4])->setText("ab");
    EXPECT_EQ(RefusedMoreOption(Rows(), c).first, nullptr);
}

TEST(MoreOptionsTab, EveryChangeOfAControlIsReported)
{
    QWidget sheet;
    const std::vector<QWidget*> c = BuildMoreOptionControls(&sheet, Rows());
    int changes = 0;
    WhenMoreOptionChanges(c, &sheet, [&] { ++changes; });
    static_cast<QCheckBox*>(c[0])->setChecked(true);
    static_cast<QComboBox*>(c[1])->setCurrentIndex(0);
    static_cast<QSpinBox*>(c[3])->setValue(7);
    static_cast<QLineEdit*>(c[4])->setText("t");
    EXPECT_EQ(changes, 4);
    static_cast<QSpinBox*>(c[3])->setValue(7);  // no change
    EXPECT_EQ(changes, 4);
}

// A row of the window's own table with a text box and a rule, and a value the
// rule refuses; {-1, ""} when the table has none.
std::pair<int, std::string> RefusableTextRow()
{
    const std::vector<TMoreOption>& rows = MoreOptions();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Kind != TOptionKind::Text || !rows[i].Caption || !rows[i].Refuses) continue;
        for (const char* value : {"/", "a/b", "1", "x"})
            if (!MoreOptionRefuses(rows[i], value).empty()) return {int(i), value};
    }
    return {-1, ""};
}

TEST(MoreOptionsTab, GoWithARefusedTextRunsNothingAndFocusesItsBox)
{
    const auto [row, value] = RefusableTextRow();
    if (row < 0) GTEST_SKIP() << "no text option with a rule on the tab";
    TShownForm s;
    TForm1& f = s.Form;
    auto* box = static_cast<QLineEdit*>(f.MoreControls.at(size_t(row)));
    box->setText(QString::fromStdString(value));
    f.PageControl1->setCurrentIndex(0);
    TErrorBoxes boxes;
    QTest::mouseClick(f.Button4, Qt::LeftButton);
    EXPECT_FALSE(f.Running());
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_NE(boxes.Texts[0].find("got '" + value + "'"), std::string::npos) << boxes.Texts[0];
    EXPECT_EQ(f.PageControl1->currentWidget(), f.ScrollBox2);
    EXPECT_EQ(QApplication::focusWidget(), box);
    EXPECT_TRUE(f.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(f.Button4->text(), "&Go!");
}

}  // namespace
