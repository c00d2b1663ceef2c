/*
 * Builds and places the window's controls from two tables. BuildForm walks the first: it makes an
 * object for each row, creates it with its text, attaches any click handler and adds it to the
 * shared control list. LayoutForm walks the second, finding controls in that list by tag, and runs
 * again whenever the main window reports a new size. Only the tag joins the two tables, so a new
 * control needs a row in each; without a placement it keeps the zero width it was created with.
 */
#include "main_form.h"

#include "commands.h"

#include "button_info.h"
#include "control_list.h"
#include "group_info.h"
#include "label_info.h"
#include "log_info.h"
#include "text_volume_info.h"
#include "textbox_info.h"

#include "split_parameters.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

enum class FormClass { Textbox, Label, Button, Group, TextVolume, Log };

struct FormRow {
    int32_t tag;
    FormClass type;
    int32_t parentTag; // 0: the main window
    // Null asks DefaultText for the starting text, while "" starts the box empty.
    const char* text;
    // Any value but 0 sends the row through CreateEdit, so only Textbox rows may carry one.
    uint32_t extraStyle;
    EventHandler clicked;
};

// In order of creation: the child ids 100 to 117 follow this order, and a group box comes
// before the four controls inside it.
const FormRow kRows[] = {
    {kTagInputPath, FormClass::Textbox, 0, "", 0, nullptr},
    {kTagInputLabel, FormClass::Label, 0, "入力ファイル", 0, nullptr},
    {kTagBrowse, FormClass::Button, 0, "...", 0, OnBrowse},
    {kTagStartGroup, FormClass::Group, 0, "始点設定", 0, nullptr},
    {kTagStartThresholdLabel, FormClass::Label, kTagStartGroup, "閾値(dB)", 0, nullptr},
    // The four parameter boxes start with the defaults of SplitParameters (DefaultText).
    {kTagStartThreshold, FormClass::TextVolume, kTagStartGroup, nullptr, 0, nullptr},
    {kTagStartLengthLabel, FormClass::Label, kTagStartGroup, "時間(Sample)", 0, nullptr},
    {kTagStartLength, FormClass::Textbox, kTagStartGroup, nullptr, ES_RIGHT, nullptr},
    {kTagEndGroup, FormClass::Group, 0, "終点設定", 0, nullptr},
    {kTagEndThresholdLabel, FormClass::Label, kTagEndGroup, "閾値(dB)", 0, nullptr},
    {kTagEndThreshold, FormClass::TextVolume, kTagEndGroup, nullptr, 0, nullptr},
    {kTagEndLengthLabel, FormClass::Label, kTagEndGroup, "時間(Sample)", 0, nullptr},
    {kTagEndLength, FormClass::Textbox, kTagEndGroup, nullptr, ES_RIGHT, nullptr},
    {kTagOutputFolder, FormClass::Textbox, 0, "", 0, nullptr},
    {kTagOutputLabel, FormClass::Label, 0, "出力フォルダ", 0, nullptr},
    {kTagLog, FormClass::Log, 0, "Wavファイルを読み込んでください", 0, nullptr},
    {kTagCalculate, FormClass::Button, 0, "計算開始", 0, OnCalculate},
    {kTagOutput, FormClass::Button, 0, "出力開始", 0, OnOutput},
};

// Positions count from the parent's corner, so both groups use the same four inner places: the
// threshold label at 10, 25 lands at 20, 65 of the window in the start group and at 200, 65 in the
// end group.
struct Placement {
    int32_t tag;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// In the order they are placed; each placement also raises the control to the top of its
// siblings, so the order decides which of two overlapping controls is drawn last.
const Placement kPlacements[] = {
    {kTagInputLabel, 10, 15, 70, 20},
    {kTagInputPath, 80, 10, 250, 20},
    {kTagBrowse, 330, 10, 30, 20},
    {kTagStartGroup, 10, 40, 170, 80},
    {kTagStartThresholdLabel, 10, 25, 80, 20},
    {kTagStartThreshold, 100, 20, 50, 20},
    {kTagStartLengthLabel, 10, 50, 80, 20},
    {kTagStartLength, 100, 45, 50, 20},
    {kTagEndGroup, 190, 40, 170, 80},
    {kTagEndThresholdLabel, 10, 25, 80, 20},
    {kTagEndThreshold, 100, 20, 50, 20},
    {kTagEndLengthLabel, 10, 50, 80, 20},
    {kTagEndLength, 100, 45, 50, 20},
    {kTagOutputLabel, 10, 335, 70, 20},
    {kTagOutputFolder, 80, 330, 280, 20},
    {kTagLog, 10, 130, 350, 200},
    {kTagCalculate, 10, 360, 150, 50},
    {kTagOutput, 200, 360, 150, 50},
};

std::shared_ptr<ControlItem> MakeControl(FormClass type, HWND parent) {
    switch (type) {
    case FormClass::Textbox:
        return std::make_shared<TextboxInfo>(parent);
    case FormClass::Label:
        return std::make_shared<LabelInfo>(parent);
    case FormClass::Button:
        return std::make_shared<ButtonInfo>(parent);
    case FormClass::Group:
        return std::make_shared<GroupInfo>(parent);
    case FormClass::TextVolume:
        return std::make_shared<TextVolumeInfo>(parent);
    case FormClass::Log:
        return std::make_shared<LogInfo>(parent);
    }
    // A new FormClass needs its own case above, because BuildForm uses the result without testing
    // it for null.
    return nullptr;
}

// The text a parameter box starts with: the default in dB with two decimals ("-84.00"), or in
// frames ("22050").
std::string DefaultText(int32_t tag) {
    const SplitParameters defaults;
    char text[32] = {};
    switch (tag) {
    case kTagStartThreshold:
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(defaults.startDb));
        break;
    case kTagEndThreshold:
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(defaults.endDb));
        break;
    case kTagStartLength:
        std::snprintf(text, sizeof text, "%d", static_cast<int>(defaults.startLength));
        break;
    case kTagEndLength:
        std::snprintf(text, sizeof text, "%d", static_cast<int>(defaults.endLength));
        break;
    default:
        break;
    }
    // A tag other than the four leaves the buffer zeroed and gives an empty string.
    return text;
}

} // namespace

void BuildForm() {
    ControlList& list = GetControlList();
    for (const FormRow& row : kRows) {
        HWND parent = nullptr;
        if (row.parentTag != 0) {
            // The group is found only because its row came earlier and was added to the list at
            // the end of its own turn. If it were not found, parent would stay null, as for a
            // control placed directly in the main window.
            if (ControlItem* group = list.FindByTag(row.parentTag)) {
                parent = group->GetHwnd();
            }
        }
        std::shared_ptr<ControlItem> control = MakeControl(row.type, parent);
        // Kept in a named string so that the pointer taken from it below stays valid through the
        // create calls.
        const std::string defaultText = row.text == nullptr ? DefaultText(row.tag) : std::string();
        const char* text = row.text != nullptr ? row.text : defaultText.c_str();
        // Placeholder places: LayoutForm puts every control where it belongs before it paints.
        if (row.type == FormClass::Group) {
            control->Create(row.tag, 0, 0, 0, 0, text);
        } else if (row.extraStyle != 0) {
            // The cast is unchecked and relies on the table: the two ES_RIGHT rows, the length
            // boxes, are both Textbox.
            static_cast<TextboxInfo*>(control.get())->CreateEdit(row.tag, 0, 0, 0, 20, text, row.extraStyle);
        } else {
            control->Create(row.tag, 0, 0, 0, 20, text);
        }
        if (row.type == FormClass::TextVolume) {
            // Limits in dB, the unit of the two threshold boxes.
            static_cast<TextVolumeInfo*>(control.get())->SetRange(-96.0f, 36.0f);
        }
        if (row.clicked != nullptr) {
            control->AddHandler(BN_CLICKED, row.clicked);
        }
        list.Add(control);
    }
    LayoutForm();
    // Both commands wait for their input: SetInputFile enables the calculation once a wave file is
    // taken, and OnCalculate enables the output after it has found the regions.
    list.EnableByTag(kTagCalculate, false);
    list.EnableByTag(kTagOutput, false);
}

void LayoutForm() {
    ControlList& list = GetControlList();
    for (const Placement& place : kPlacements) {
        // The built form has every tag; a missing one is simply not placed.
        if (ControlItem* control = list.FindByTag(place.tag)) {
            control->SetBounds(place.x, place.y, place.width, place.height);
        }
    }
}
