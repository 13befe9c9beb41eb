// Settings values to and from the window's controls; see tool.h.
#include "app/tool.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "app/Unit1.h"

namespace {

std::string TextOf(const QLineEdit* Edit) { return Edit->text().toStdString(); }

void SelectItem(QComboBox* Box, int32_t Index)
{
    Box->setCurrentIndex(Index >= 0 && Index < Box->count() ? Index : -1);
}

}  // namespace

std::string SettingsPath(const std::string& AppDir) { return AppDir + "/settings.ini"; }

void LoadSettings(TForm1& Form, TSettingsLines& Lines)
{
    Lines = LoadSettingsLines(SettingsPath(Form.AppDir));
    const TSettingsValues v = ReadSettingsValues(Lines, Form.AppDir);
    SetEditText(Form.Edit1, v.Source);
    SetEditText(Form.Edit2, v.Dest);
    SetEditText(Form.Edit3, v.Logo);
    SetEditText(Form.Edit4, v.TransColorKey);
    SetEditText(Form.Edit5, v.Width);
    SetEditText(Form.Edit6, v.Height);
    QRadioButton* const aspect[] = {Form.RadioButton1, Form.RadioButton2, Form.RadioButton3};
    aspect[v.AspectRatioOption == 0 || v.AspectRatioOption == 1 ? v.AspectRatioOption : 2]
        ->setChecked(true);
    SelectItem(Form.ComboBox1, v.LogoRelativeTo);
    SelectItem(Form.ComboBox2, v.LogoAlpha);
    SelectItem(Form.ComboBox3, v.JpegImageQuality);
    Form.ShowMoreValues(ReadMoreValues(Lines));
}

void SaveSettings(TForm1& Form, TSettingsLines& Lines)
{
    TSettingsValues v;
    v.Source = TextOf(Form.Edit1);
    v.Dest = TextOf(Form.Edit2);
    v.Logo = TextOf(Form.Edit3);
    v.TransColorKey = TextOf(Form.Edit4);
    v.Width = TextOf(Form.Edit5);
    v.Height = TextOf(Form.Edit6);
    v.AspectRatioOption = Form.RadioButton1->isChecked() ? 0 : Form.RadioButton2->isChecked() ? 1 : 2;
    v.LogoRelativeTo = Form.ComboBox1->currentIndex();
    v.LogoAlpha = Form.ComboBox2->currentIndex();
    v.JpegImageQuality = Form.ComboBox3->currentIndex();
    WriteSettingsValues(Lines, v);
    WriteMoreValues(Lines, Form.MoreValues());
    SaveSettingsLines(Lines, SettingsPath(Form.AppDir));
}
