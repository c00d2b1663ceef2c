#include "program_fixture.h"
#include "temp_dir.h"

#include "commands.h"
#include "main_form.h"
#include "output_progress.h"

#include "control_list.h"
#include "split_engine.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>

namespace {

using wave_builder::TestWave;

const char kBefore[] = "before";

// Known texts and button states, so that a case can tell what it changed.
void ResetForm() {
    SetControlText(kTagInputPath, kBefore);
    SetControlText(kTagOutputFolder, kBefore);
    SetControlText(kTagLog, kBefore);
    GetControlList().EnableByTag(kTagCalculate, false);
    GetControlList().EnableByTag(kTagOutput, true);
}

// A click of the left button over the middle of the control, as the system delivers a user's:
// to the window under the pointer, and not to a disabled one.
// A real click of the mouse on the control. The input reaches the queue through the server,
// later the busier the machine is: the messages are served until `arrived` holds, or for a
// moment when nothing can show that the click came.
void MouseClick(int32_t tag, const std::function<bool()>& arrived = nullptr) {
    RECT place = {};
    GetWindowRect(ControlHwnd(tag), &place);
    const LONG x = (place.left + place.right) / 2;
    const LONG y = (place.top + place.bottom) / 2;
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = MulDiv(x, 65536, GetSystemMetrics(SM_CXSCREEN));
        input.mi.dy = MulDiv(y, 65536, GetSystemMetrics(SM_CYSCREEN));
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(3, inputs, sizeof(INPUT)), 3u);
    for (int i = 0; i < (arrived ? 250 : 10); ++i) {
        Sleep(20);
        DispatchPending();
        if (arrived && arrived()) {
            return;
        }
    }
}

struct InputCase {
    std::string path;
    bool accepted;
    std::string folder; // when accepted
    std::string log;    // when accepted; kBefore when the log is left alone
};

TEST(SetInputFile, AcceptsWaveNamesAndFillsTheForm) {
    const std::string longName(511 - 7, 'a'); // "C:\" + name + ".wav" is 511 bytes
    const InputCase cases[] = {
        {"C:\\data\\song.wav", true, "C:\\data\\wav", "song.wav"},
        {"C:\\data\\take.wave", true, "C:\\data\\wav", "take.wave"},
        {"song.wav", true, "", kBefore},
        // The extension in any case: the dialog's filter lists upper-case names on Windows, and
        // field recorders name their takes so.
        {"D:\\ZOOM0001.WAV", true, "D:\\wav", "ZOOM0001.WAV"},
        {"C:\\data\\song.Wav", true, "C:\\data\\wav", "song.Wav"},
        {"C:\\data\\take.WaVe", true, "C:\\data\\wav", "take.WaVe"},
        {"C:\\data\\song.WA", false, "", ""},
        {"C:\\data\\song.WAV.txt", false, "", ""},
        {"C:\\my.wav.d\\take", false, "", ""},
        {"C:\\data\\song", false, "", ""},
        {"", false, "", ""},
        // 表 is 0x95 0x5C in code page 932: its second byte is not a folder separator.
        {"C:\\data\\表.wav", true, "C:\\data\\wav", "表.wav"},
        {"C:\\表\\表.wav", true, "C:\\表\\wav", "表.wav"},
        {"C:\\表\\take.wav", true, "C:\\表\\wav", "take.wav"},
        {"C:\\表\\表.WAV", true, "C:\\表\\wav", "表.WAV"},
        {"C:\\" + longName + "x.wav", false, "", ""}, // 512 bytes: refused, never cut
        {"C:\\" + longName + ".wav", true, "C:\\wav", longName + ".wav"},
    };
    ASSERT_EQ(std::string("表"), "\x95\x5C");
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        ResetForm();
        SetInputFile(c.path.c_str());
        if (c.accepted) {
            EXPECT_EQ(ControlText(kTagInputPath), c.path);
            EXPECT_EQ(ControlText(kTagOutputFolder), c.folder);
            EXPECT_EQ(ControlText(kTagLog), c.log);
            EXPECT_TRUE(IsControlEnabled(kTagCalculate));
            EXPECT_FALSE(IsControlEnabled(kTagOutput));
        } else {
            EXPECT_EQ(ControlText(kTagInputPath), "");
            EXPECT_EQ(ControlText(kTagOutputFolder), kBefore);
            EXPECT_EQ(ControlText(kTagLog), kBefore);
            EXPECT_FALSE(IsControlEnabled(kTagCalculate));
            EXPECT_TRUE(IsControlEnabled(kTagOutput));
        }
    }
}

// The parameter boxes as a user leaves them; restores the defaults afterwards.
class ParameterBoxes : public testing::Test {
protected:
    void SetBoxes(const char* startDb, const char* startLength, const char* endDb, const char* endLength) {
        SetControlText(kTagStartThreshold, startDb);
        SetControlText(kTagStartLength, startLength);
        SetControlText(kTagEndThreshold, endDb);
        SetControlText(kTagEndLength, endLength);
    }
    void TearDown() override { SetBoxes("-84.00", "22050", "-84.00", "22050"); }
};

using ApplySettingsTest = ParameterBoxes;

TEST_F(ApplySettingsTest, StoresAndLogsTheBoxes) {
    struct Case {
        const char* boxes[4];
        float startDb;
        int32_t startLength;
        float endDb;
        int32_t endLength;
        const char* log;
    };
    const Case cases[] = {
        {{"-84.00", "22050", "-84.00", "22050"},
         -84.0f,
         22050,
         -84.0f,
         22050,
         "\r\n始点: -84.00db 22050sapmle\r\n終点: -84.00db 22050sapmle"},
        // An end threshold that does not scan repeats the start threshold just read.
        {{"-40", "100", "", "200"},
         -40.0f,
         100,
         -40.0f,
         200,
         "\r\n始点: -40.00db 100sapmle\r\n終点: -40.00db 200sapmle"},
        // Unreadable start texts give 0; the range of the boxes is not applied here.
        {{"abc", "x", "-120.5", "-3"},
         0.0f,
         0,
         -120.5f,
         -3,
         "\r\n始点: 0.00db 0sapmle\r\n終点: -120.50db -3sapmle"},
        // Leading blanks are skipped and whatever follows the number is ignored.
        {{"  -12.5dB", " 300 frames", "1e1", "+7"},
         -12.5f,
         300,
         10.0f,
         7,
         "\r\n始点: -12.50db 300sapmle\r\n終点: 10.00db 7sapmle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        SetBoxes(c.boxes[0], c.boxes[1], c.boxes[2], c.boxes[3]);
        SetControlText(kTagLog, "");
        ApplySettings();
        SplitEngine& engine = GetSplitEngine();
        EXPECT_EQ(engine.startThresholdDb, c.startDb);
        EXPECT_EQ(engine.startLength, c.startLength);
        EXPECT_EQ(engine.endThresholdDb, c.endDb);
        EXPECT_EQ(engine.endLength, c.endLength);
        EXPECT_EQ(ControlText(kTagLog), c.log);
    }
}

class Commands : public ParameterBoxes {
protected:
    void SetUp() override {
        folder = NewFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
        SetBoxes("-84.00", "100", "-84.00", "200");
    }
    std::string WriteWave(const std::string& name, const TestWave& wave) {
        const std::string path = folder + "\\" + name;
        EXPECT_TRUE(WriteWholeFile(path, wave.Bytes()));
        return path;
    }
    std::string folder;
};

const char kParameterLines[] = "始点: -84.00db 100sapmle\r\n終点: -84.00db 200sapmle";

TEST_F(Commands, CalculateThenOutputWritesOnePiecePerBurst) {
    const TestWave wave = FiveBursts();
    const std::string input = WriteWave("take.wav", wave);
    SetInputFile(input.c_str());
    ASSERT_EQ(ControlText(kTagOutputFolder), folder + "\\wav");

    Click(kTagCalculate);
    EXPECT_EQ(ControlText(kTagLog),
              std::string("読み込み中...\r\n") + kParameterLines + "\r\n5 個に分割します (1 ～ 5)");
    EXPECT_TRUE(IsControlEnabled(kTagCalculate));
    EXPECT_TRUE(IsControlEnabled(kTagOutput));

    // The folder does not exist yet: the output creates it.
    Click(kTagOutput);
    EXPECT_EQ(ControlText(kTagLog), "書き出し中...\r\n1\r\n2\r\n3\r\n4\r\n5\r\n書き出し完了");
    EXPECT_TRUE(IsControlEnabled(kTagCalculate));
    EXPECT_TRUE(IsControlEnabled(kTagOutput));
    for (size_t i = 0; i < wave.bursts.size(); ++i) {
        const std::string piece = folder + "\\wav\\take_0" + std::to_string(i + 1) + ".wav";
        SCOPED_TRACE(piece);
        bool read = false;
        const std::string bytes = ReadWholeFile(piece, &read);
        ASSERT_TRUE(read);
        EXPECT_TRUE(bytes == wave.PieceBytes(wave.bursts[i].start, wave.bursts[i].length));
    }
    EXPECT_FALSE(FileExists(folder + "\\wav\\take_06.wav"));
}

TEST_F(Commands, OutputGoesToTheFolderInTheBoxAndReplacesOldPieces) {
    const TestWave wave = FiveBursts();
    const std::string input = WriteWave("表.wav", wave);
    SetInputFile(input.c_str());
    Click(kTagCalculate);
    const std::string elsewhere = NewFolder("elsewhere表");
    ASSERT_TRUE(WriteWholeFile(elsewhere + "\\表_01.wav", "old"));
    SetControlText(kTagOutputFolder, elsewhere);
    Click(kTagOutput);
    EXPECT_EQ(ControlText(kTagLog), "書き出し中...\r\n1\r\n2\r\n3\r\n4\r\n5\r\n書き出し完了");
    EXPECT_TRUE(ReadWholeFile(elsewhere + "\\表_01.wav") == wave.PieceBytes(500, 1000));
    EXPECT_TRUE(FileExists(elsewhere + "\\表_05.wav"));
    EXPECT_FALSE(FileExists(folder + "\\wav"));
}

TEST_F(Commands, SilenceGivesNoPiecesAndNoFolder) {
    TestWave silent;
    silent.frames = 4000;
    SetInputFile(WriteWave("quiet.wav", silent).c_str());
    Click(kTagCalculate);
    EXPECT_EQ(ControlText(kTagLog),
              std::string("読み込み中...\r\n") + kParameterLines + "\r\n0 個に分割します (1 ～ 0)");
    ASSERT_TRUE(IsControlEnabled(kTagOutput));
    Click(kTagOutput);
    EXPECT_EQ(ControlText(kTagLog), "書き出し中...\r\n書き出し完了");
    EXPECT_EQ(GetFileAttributesA((folder + "\\wav").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(IsControlEnabled(kTagCalculate));
    EXPECT_TRUE(IsControlEnabled(kTagOutput));
}

// Each failed load follows a good calculation, whose regions must not be written for it.
TEST_F(Commands, FailedLoadsAreReportedAndLeaveOnlyTheCalculationEnabled) {
    const std::string take = WriteWave("take.wav", FiveBursts());
    const std::string text = folder + "\\notes.wav";
    ASSERT_TRUE(WriteWholeFile(text, "these are not the samples you are looking for"));
    const std::string tooLong = folder + "\\" + std::string(600, 'n') + ".wav";
    for (const std::string& path : {folder + "\\missing.wav", text, tooLong}) {
        SCOPED_TRACE(path.substr(0, 80));
        SetInputFile(take.c_str());
        Click(kTagCalculate);
        ASSERT_EQ(GetSplitEngine().regions.size(), 5u);

        SetControlText(kTagInputPath, path);
        Click(kTagCalculate);
        const std::string failed =
            std::string("読み込み中...\r\n") + kParameterLines + "\r\n読み込みに失敗しました";
        EXPECT_EQ(ControlText(kTagLog), failed);
        EXPECT_TRUE(GetSplitEngine().regions.empty());
        EXPECT_TRUE(IsControlEnabled(kTagCalculate));
        EXPECT_FALSE(IsWindowEnabled(ControlHwnd(kTagOutput)));
        EXPECT_FALSE(Control(kTagOutput)->IsEnabled());

        // Neither a click of the mouse nor a BM_CLICK from another program starts an output.
        MouseClick(kTagOutput);
        Click(kTagOutput);
        EXPECT_EQ(ControlText(kTagLog), failed);
        EXPECT_EQ(GetFileAttributesA(ControlText(kTagOutputFolder).c_str()), INVALID_FILE_ATTRIBUTES);
        // The same click reaches an enabled button.
        SetControlText(kTagLog, kBefore);
        MouseClick(kTagCalculate, [&] { return ControlText(kTagLog) == failed; });
        EXPECT_EQ(ControlText(kTagLog), failed);
    }
}

TEST_F(Commands, FailedOutputsAreReportedAndLeaveBothButtonsEnabled) {
    SetInputFile(WriteWave("take.wav", FiveBursts()).c_str());
    Click(kTagCalculate);
    ASSERT_TRUE(IsControlEnabled(kTagOutput));

    struct Case {
        std::string folder;
        std::string input;
        std::string neverCreated; // a path that the failed output must not have made
    };
    const std::string input = ControlText(kTagInputPath);
    // 505 bytes: the folder itself fits, "\\take.wav" after it does not.
    const std::string longFolder = folder + "\\" + std::string(505 - folder.size() - 1, 'f');
    const Case cases[] = {
        // Only the last level of a folder is created.
        {folder + "\\missing\\deeper", input, folder + "\\missing"},
        // Folder, "\" and name would not fit 511 bytes: refused rather than cut.
        {longFolder, input, longFolder + "\\take_01.wav"},
        // Neither the folder nor the name has a "." for the pieces' names.
        {"C:\\nodot", "C:\\data\\take", "C:\\nodot\\take_01.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.substr(0, 80));
        SetControlText(kTagOutputFolder, c.folder);
        SetControlText(kTagInputPath, c.input);
        Click(kTagOutput);
        EXPECT_EQ(ControlText(kTagLog), "書き出し中...\r\n書き出しに失敗しました");
        EXPECT_TRUE(IsControlEnabled(kTagCalculate));
        EXPECT_TRUE(IsControlEnabled(kTagOutput));
        EXPECT_FALSE(FileExists(c.neverCreated));
        EXPECT_EQ(GetFileAttributesA(c.neverCreated.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    RemoveDirectoryA("C:\\nodot");
}

// The temporary files the program made in `folder` and left there: names of the form
// ".NAME.XXXXXXXX.part".
std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\.*.part").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if (IsTemporaryFileName(entry.cFileName)) {
            names.push_back(entry.cFileName);
        }
    } while (FindNextFileA(search, &entry) != 0);
    FindClose(search);
    return names;
}

// A piece that cannot be written leaves the file of its name as it was: the program's own
// move replaces in one step, where removing first would lose the old piece whenever the move
// then fails. What lies under a name a piece was once written under is not in the way.
TEST_F(Commands, APieceThatCannotBeWrittenLeavesTheOldOneAsItWas) {
    const TestWave wave = FiveBursts();
    SetInputFile(WriteWave("take.wav", wave).c_str());
    Click(kTagCalculate);
    // The output folder the form filled in, made now so that obstacles can be put into it.
    const std::string out = ControlText(kTagOutputFolder);
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
    const std::string first = PieceName(out + "\\take.wav", 1);
    const std::string oldPart = first + ".part";

    enum class Obstacle { FolderAtOldTemporaryName, FolderAtFinalName, OldPieceHeldOpen };
    const struct {
        Obstacle obstacle;
        const char* name;
        const char* log;
    } cases[] = {
        {Obstacle::FolderAtOldTemporaryName, "a folder at the name + .part",
         "書き出し中...\r\n1\r\n2\r\n3\r\n4\r\n5\r\n書き出し完了"},
        {Obstacle::FolderAtFinalName, "a folder at the final name",
         "書き出し中...\r\n2\r\n3\r\n4\r\n5\r\n書き出しに失敗しました"},
        {Obstacle::OldPieceHeldOpen, "the old piece held open",
         "書き出し中...\r\n2\r\n3\r\n4\r\n5\r\n書き出しに失敗しました"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Obstacle obstacle = c.obstacle;
        HANDLE reader = INVALID_HANDLE_VALUE;
        switch (obstacle) {
        case Obstacle::FolderAtOldTemporaryName:
            ASSERT_TRUE(WriteWholeFile(first, "old"));
            ASSERT_TRUE(CreateDirectoryA(oldPart.c_str(), nullptr));
            break;
        case Obstacle::FolderAtFinalName:
            DeleteFileA(first.c_str());
            ASSERT_TRUE(CreateDirectoryA(first.c_str(), nullptr));
            break;
        case Obstacle::OldPieceHeldOpen:
            // A player still reading the old piece, sharing it for deletion as many do: a
            // removal succeeds, but the name stays taken until the reader lets go.
            ASSERT_TRUE(WriteWholeFile(first, "old"));
            reader = CreateFileA(first.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(reader, INVALID_HANDLE_VALUE);
            break;
        }
        Click(kTagOutput);
        if (reader != INVALID_HANDLE_VALUE) {
            CloseHandle(reader);
        }
        // The other pieces are still written.
        EXPECT_EQ(ControlText(kTagLog), c.log);
        switch (obstacle) {
        case Obstacle::FolderAtOldTemporaryName:
            // Not the program's to remove, nor in its way.
            EXPECT_TRUE(ReadWholeFile(first) == wave.PieceBytes(wave.bursts[0].start, wave.bursts[0].length));
            EXPECT_NE(GetFileAttributesA(oldPart.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
            RemoveDirectoryA(oldPart.c_str());
            break;
        case Obstacle::FolderAtFinalName:
            EXPECT_NE(GetFileAttributesA(first.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
            RemoveDirectoryA(first.c_str());
            break;
        case Obstacle::OldPieceHeldOpen:
            EXPECT_EQ(ReadWholeFile(first), "old");
            break;
        }
        EXPECT_EQ(TemporaryFilesIn(out), std::vector<std::string>());
        for (int32_t number = 2; number <= 5; ++number) {
            const std::string piece = PieceName(out + "\\take.wav", number);
            SCOPED_TRACE(piece);
            const wave_builder::Burst& burst = wave.bursts[static_cast<size_t>(number - 1)];
            EXPECT_TRUE(ReadWholeFile(piece) == wave.PieceBytes(burst.start, burst.length));
        }
    }
    // With nothing in the way the new piece replaces the old one whole.
    ASSERT_TRUE(WriteWholeFile(first, "old"));
    Click(kTagOutput);
    EXPECT_EQ(ControlText(kTagLog), "書き出し中...\r\n1\r\n2\r\n3\r\n4\r\n5\r\n書き出し完了");
    EXPECT_TRUE(ReadWholeFile(first) == wave.PieceBytes(wave.bursts[0].start, wave.bursts[0].length));
    EXPECT_EQ(TemporaryFilesIn(out), std::vector<std::string>());
}

TEST(OnFileSaved, AppendsTheNumber) {
    SetControlText(kTagLog, "書き出し中...");
    OnFileSaved(1);
    OnFileSaved(2);
    OnFileSaved(3);
    EXPECT_EQ(ControlText(kTagLog), "書き出し中...\r\n1\r\n2\r\n3");
}

} // namespace
