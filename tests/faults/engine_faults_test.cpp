#include "fault_fixture.h"
#include "split_check.h"
#include "split_engine.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace wave_builder;

namespace {

std::vector<int32_t> savedNumbers;
void RecordSaved(int32_t number) {
    savedNumbers.push_back(number);
}

// An engine loaded from `wave` with the regions found, printing into a capture.
class LoadedEngine {
public:
    explicit LoadedEngine(const std::string& wave) : model(ModelLoad(wave)) {
        savedNumbers.clear();
        engine.console = capture.file();
        engine.InstallHooks(nullptr, RecordSaved);
        const FuzzParameters parameters = BurstParameters();
        engine.startThresholdDb = parameters.startDb;
        engine.endThresholdDb = parameters.endDb;
        engine.startLength = parameters.startLength;
        engine.endLength = parameters.endLength;
        std::istringstream stream(wave);
        loaded = engine.LoadWave(stream, "input.wav");
        engine.FindRegions();
    }

    std::string Piece(size_t index) const { return ModelPiece(model, engine.regions[index]); }

    Capture capture;
    SplitEngine engine;
    ModelWave model;
    bool loaded = false;
};

size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

size_t OpenDescriptors() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A file size limit for this process, as a full disk shows itself to a writer: writes past it
// fail with EFBIG instead of the process being killed by SIGXFSZ. Undone at the end of the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};

TEST(EngineFaultsTest, FolderThatCannotBeWrittenFailsEveryPieceAndCreatesNothing) {
    // Permission bits do not stop root, and tests run as root in CI; a folder below a regular file
    // cannot be created or written by anyone.
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.Name("plain"), "not a folder"));
    LoadedEngine loaded(Bursts({10, 20, 30}));
    ASSERT_TRUE(loaded.loaded);
    ASSERT_EQ(loaded.engine.regions.size(), 3u);
    const std::string target = dir.Name("plain") + "/out/take.wav";

    EXPECT_FALSE(loaded.engine.SaveRegions(target.c_str()));
    EXPECT_TRUE(savedNumbers.empty());
    const std::string text = loaded.capture.Text();
    EXPECT_EQ(CountOf(text, "Failure to save file\n"), 3u);
    EXPECT_NE(text.find("Save " + dir.Name("plain") +
                        "/out/take_03.wav...\nFailure to save file\nSave file complete\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(FilesUnder(dir.path()), std::set<std::string>{"plain"});
    EXPECT_EQ(ReadWholeFile(dir.Name("plain")), "not a folder");
}

TEST(EngineFaultsTest, PieceCutShortByAFullDiskIsRemovedAndTheOthersAreWritten) {
    // The limit falls inside the stream's buffer (the failure shows only when the file is closed)
    // and far before its end (writes fail while the piece is being written).
    for (int bigFrames : {1500, 200000}) {
        SCOPED_TRACE(bigFrames);
        TempDir dir;
        LoadedEngine loaded(Bursts({10, bigFrames, 10}));
        ASSERT_EQ(loaded.engine.regions.size(), 3u);
        // A complete piece of an earlier run under that name stays as it was.
        ASSERT_TRUE(WriteWholeFile(dir.Name("take_02.wav"), loaded.Piece(0)));
        bool result = true;
        {
            FileSizeLimit limit(1000);
            result = loaded.engine.SaveRegions(dir.Name("take.wav").c_str());
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(savedNumbers, (std::vector<int32_t>{1, 3}));
        const std::string text = loaded.capture.Text();
        EXPECT_NE(text.find("take_02.wav...\nFailure to save file\nSave "), std::string::npos) << text;
        EXPECT_EQ(CountOf(text, "Failure to save file\n"), 1u);
        EXPECT_EQ(FilesUnder(dir.path()), (std::set<std::string>{"take_01.wav", "take_02.wav", "take_03.wav"}));
        EXPECT_EQ(ReadWholeFile(dir.Name("take_01.wav")), loaded.Piece(0));
        EXPECT_EQ(ReadWholeFile(dir.Name("take_02.wav")), loaded.Piece(0));
        EXPECT_EQ(ReadWholeFile(dir.Name("take_03.wav")), loaded.Piece(2));
    }
}

TEST(EngineFaultsTest, InputThatChangesAfterTheCalculationDoesNotChangeThePieces) {
    enum class Change { Removed, Shrunk, Overwritten };
    for (Change change : {Change::Removed, Change::Shrunk, Change::Overwritten}) {
        SCOPED_TRACE(static_cast<int>(change));
        TempDir dir;
        const std::string wave = Bursts({10, 300, 40});
        const std::string input = dir.Name("take.wav");
        ASSERT_TRUE(WriteWholeFile(input, wave));
        SplitEngine engine;
        engine.console = nullptr;
        engine.startThresholdDb = engine.endThresholdDb = -40.0f;
        engine.startLength = engine.endLength = 1;
        ASSERT_TRUE(engine.LoadWave(input.c_str()));
        ASSERT_EQ(engine.FindRegions(), 3);

        switch (change) {
        case Change::Removed:
            std::filesystem::remove(input);
            break;
        case Change::Shrunk:
            std::filesystem::resize_file(input, 20);
            break;
        case Change::Overwritten:
            ASSERT_TRUE(WriteWholeFile(input, std::string(wave.size(), '\0')));
            break;
        }
        std::filesystem::create_directory(dir.path() / "wav");
        ASSERT_TRUE(engine.SaveRegions(dir.Name("wav/take.wav").c_str()));
        const ModelWave model = ModelLoad(wave);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ReadWholeFile(dir.Name("wav/take_0" + std::to_string(i + 1) + ".wav")),
                      ModelPiece(model, engine.regions[i]));
        }
    }
}

// A target path in `root` whose piece number `number` gets a name of exactly `length` bytes,
// through as many folders as the 255-byte limit on one name needs.
std::string TargetForNameLength(const std::filesystem::path& root, size_t length, int number) {
    const std::string suffix = PieceName(".wav", number);
    std::filesystem::path folder = root;
    for (;;) {
        const size_t left = length - folder.string().size() - 1;
        if (left <= 200) {
            std::filesystem::create_directories(folder);
            return (folder / std::string(left - suffix.size(), 'n')).string() + ".wav";
        }
        folder /= std::string(std::min<size_t>(150, left - 60), 'd');
    }
}

TEST(EngineFaultsTest, NameOf511BytesIsWrittenAndOneOf512FailsWithoutAnyFile) {
    struct Case {
        size_t length;
        bool saved;
    };
    for (Case c : {Case{511, true}, Case{512, false}}) {
        SCOPED_TRACE(c.length);
        TempDir dir;
        LoadedEngine loaded(Bursts({10}));
        const std::string target = TargetForNameLength(dir.path(), c.length, 1);
        const std::string name = target.substr(0, target.size() - 4) + "_01.wav";
        ASSERT_EQ(name.size(), c.length);

        EXPECT_EQ(loaded.engine.SaveRegions(target.c_str()), c.saved);
        EXPECT_EQ(savedNumbers.size(), c.saved ? 1u : 0u);
        EXPECT_EQ(CountOf(loaded.capture.Text(), "Failure to save file\n"), c.saved ? 0u : 1u);
        const std::set<std::string> files = FilesUnder(dir.path());
        if (c.saved) {
            EXPECT_EQ(files, std::set<std::string>{std::filesystem::relative(name, dir.path()).string()});
            EXPECT_EQ(ReadWholeFile(name), loaded.Piece(0));
        } else {
            // Not a name cut down to fit, which would be some other file's.
            EXPECT_TRUE(files.empty()) << *files.begin();
        }
    }
}

TEST(EngineFaultsTest, HundredthPieceWhoseNameGrowsPastTheBufferFailsAlone) {
    TempDir dir;
    LoadedEngine loaded(Bursts(std::vector<int>(100, 3)));
    ASSERT_EQ(loaded.engine.regions.size(), 100u);
    // "_99.wav" brings the name to 511 bytes, "_100.wav" to 512.
    const std::string target = TargetForNameLength(dir.path(), 511, 99);

    EXPECT_FALSE(loaded.engine.SaveRegions(target.c_str()));
    ASSERT_EQ(savedNumbers.size(), 99u);
    EXPECT_EQ(savedNumbers.back(), 99);
    const std::string text = loaded.capture.Text();
    EXPECT_NE(text.find("_100.wav...\nFailure to save file\nSave file complete\n"), std::string::npos);
    EXPECT_EQ(FilesUnder(dir.path()).size(), 99u);
}

TEST(EngineFaultsTest, TenThousandRegionsAreAllWrittenWithoutRunningOutOfFiles) {
    TempDir dir;
    LoadedEngine loaded(Bursts(std::vector<int>(10000, 1)));
    ASSERT_EQ(loaded.engine.regions.size(), 10000u);
    const std::string text = loaded.capture.Text();
    const std::string scan = text.substr(text.find("Read File Complete\n") + 19);
    EXPECT_EQ(CountOf(scan, "."), 10000u);
    EXPECT_EQ(CountOf(scan, "\n"), 1001u);

    const size_t descriptors = OpenDescriptors();
    EXPECT_TRUE(loaded.engine.SaveRegions(dir.Name("take.wav").c_str()));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    ASSERT_EQ(savedNumbers.size(), 10000u);
    for (size_t i = 0; i < savedNumbers.size(); ++i) {
        ASSERT_EQ(savedNumbers[i], static_cast<int32_t>(i + 1));
    }
    const std::set<std::string> files = FilesUnder(dir.path());
    EXPECT_EQ(files.size(), 10000u);
    for (int number : {1, 9, 10, 99, 100, 999, 1000, 9999, 10000}) {
        const std::string name = PieceName("take.wav", number);
        EXPECT_EQ(ReadWholeFile(dir.Name(name)), loaded.Piece(static_cast<size_t>(number - 1))) << name;
    }
    EXPECT_EQ(CountOf(loaded.capture.Text(), "Failure"), 0u);
    EXPECT_EQ(loaded.capture.Text().substr(loaded.capture.Text().size() - 19), "Save file complete\n");
}

// The window program pumps messages inside OnFileSaved, and a file dropped meanwhile enables the
// calculation button again: a whole calculation (LoadWave, FindRegions) can run nested inside
// the output of the previous one.
SplitEngine* nestedEngine = nullptr;
std::string nestedWave;
void CalculateAnotherFileAfterPieceOne(int32_t number) {
    savedNumbers.push_back(number);
    if (number == 1) {
        std::istringstream stream(nestedWave);
        nestedEngine->LoadWave(stream, "other.wav");
        nestedEngine->FindRegions();
    }
}

TEST(EngineFaultsTest, OutputCarriesOnWithItsOwnPiecesWhenACalculationRunsInsideIt) {
    TempDir dir;
    LoadedEngine loaded(Bursts({10, 20, 30}));
    ASSERT_EQ(loaded.engine.regions.size(), 3u);
    const std::vector<std::string> pieces = {loaded.Piece(0), loaded.Piece(1), loaded.Piece(2)};
    // Many more regions than the list had room for, so that refilling it moves it.
    nestedWave = Bursts(std::vector<int>(500, 4));
    nestedEngine = &loaded.engine;
    loaded.engine.InstallHooks(nullptr, CalculateAnotherFileAfterPieceOne);

    EXPECT_TRUE(loaded.engine.SaveRegions(dir.Name("take.wav").c_str()));
    EXPECT_EQ(savedNumbers, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(FilesUnder(dir.path()), (std::set<std::string>{"take_01.wav", "take_02.wav", "take_03.wav"}));
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_TRUE(ReadWholeFile(dir.Name("take_0" + std::to_string(i + 1) + ".wav")) == pieces[i]) << i;
    }
    // The nested calculation's result stands for the next output.
    EXPECT_EQ(loaded.engine.regions.size(), 500u);
}

// The same during a scan: each region recorded pumps, and the pump may load another file.
bool pumpedOnce = false;
void LoadAnotherFileOnFirstPump() {
    if (!pumpedOnce) {
        pumpedOnce = true;
        std::istringstream stream(nestedWave);
        nestedEngine->LoadWave(stream, "other.wav");
    }
}

TEST(EngineFaultsTest, ScanGoesOnReadingItsOwnDataWhenTheFileIsReplacedDuringAPump) {
    const std::string wave = Bursts({10, 20, 30});
    const std::vector<RegionInfo> expected = ModelRegions(ModelLoad(wave), BurstParameters());
    ASSERT_EQ(expected.size(), 3u);
    LoadedEngine loaded(wave);
    nestedWave = Bursts({7});
    nestedEngine = &loaded.engine;
    pumpedOnce = false;
    loaded.engine.InstallHooks(LoadAnotherFileOnFirstPump, nullptr);
    std::istringstream stream(wave);
    ASSERT_TRUE(loaded.engine.LoadWave(stream, "take.wav"));

    // The data chunk replaced at the first region's pump is still the one scanned to the end.
    EXPECT_EQ(loaded.engine.FindRegions(), 3);
    ASSERT_EQ(loaded.engine.regions.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.engine.regions[i].startFrame, expected[i].startFrame) << i;
        EXPECT_EQ(loaded.engine.regions[i].frameCount, expected[i].frameCount) << i;
    }
    EXPECT_EQ(loaded.engine.wave.chunks.back()->size, 9);
}

// Bytes of address space the process holds now (under AddressSanitizer that includes its
// shadow memory, which is why a limit is set relative to it).
rlim_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

TEST(EngineFaultsTest, ChunkWhoseBufferCannotBeAllocatedFailsTheLoadCleanly) {
    // 2 GiB - 1 is within what the engine holds; with a quarter of that left the buffer cannot be
    // had. The file really holds that much (sparse, so the test writes a few bytes): the engine
    // allocates no more than a file holds. Run in a child so that the limit cannot starve the
    // rest of the tests.
    TempDir dir;
    const std::string path = dir.Name("huge.wav");
    ASSERT_TRUE(WriteWholeFile(path, Wave({FmtChunk(1, 1, 8000, 8)}) + "data" + Le32(0x7FFFFFFFu)));
    std::error_code error;
    std::filesystem::resize_file(path, 44 + 0x7FFFFFFFull, error);
    if (error) {
        GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
    }
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{AddressSpaceInUse() + (rlim_t{512} << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        SplitEngine engine;
        engine.console = nullptr;
        const bool loaded = engine.LoadWave(path.c_str());
        _exit(!loaded && engine.loadError == LoadError::OutOfMemory && engine.wave.chunks.size() == 1 ? 0
                                                                                                      : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the load did not end with OutOfMemory and the fmt chunk alone";
}

} // namespace
