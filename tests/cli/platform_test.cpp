/*
 * Tries the platform layer on real files: making and listing folders, telling whether two paths
 * mean one file, creating files without overwriting, recognising pipes and devices, and copying
 * audio data into pieces. Each test works in a temporary folder of its own. Links, pipes and
 * devices are tested outside Windows, and the copying on Linux. The copy mode set by SetSystemCopy
 * outlives the call, so the copying test chooses it before each round and sets it once more at its
 * end.
 */
#include "platform.h"

#include "output_paths.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(PlatformTest, AFolderThatExistsByThenCountsAsMade) {
    TempDir dir;
    std::string reason;
    // Another process that makes the folder between the look and the mkdir leaves EEXIST.
    ASSERT_TRUE(MakeFolder(dir.Name("out").c_str(), reason)) << reason;
    // The second call finds the folder already there, which is what the loser of such a race would
    // meet.
    EXPECT_TRUE(MakeFolder(dir.Name("out").c_str(), reason)) << reason;
    ASSERT_TRUE(WriteWholeFile(dir.Name("plain"), "x"));
    // mkdir answers EEXIST for a plain file as well, so that code alone cannot count as success;
    // what stands there must be a folder.
    EXPECT_FALSE(MakeFolder(dir.Name("plain").c_str(), reason));
    EXPECT_FALSE(reason.empty());
}

TEST(PlatformTest, FileIdentityIsOneForEveryNameOfAFile) {
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    ASSERT_TRUE(WriteWholeFile(dir.Name("out/take.wav"), "x"));
    const std::string sep(1, kPathSeparator);
    const std::string out = dir.Name("out");
    // take.wav exists and new.wav does not: an output must be comparable with an input before it
    // has been written.
    for (const std::string& name : {std::string("take.wav"), std::string("new.wav")}) {
        SCOPED_TRACE(name);
        const std::string identity = FileIdentity(out + sep + name);
        EXPECT_EQ(FileIdentity(out + sep + "." + sep + name), identity);
        EXPECT_EQ(FileIdentity(out + sep + sep + name), identity);
        EXPECT_EQ(FileIdentity(dir.Name("out") + sep + ".." + sep + "out" + sep + name), identity);
        EXPECT_NE(FileIdentity(out + sep + "other.wav"), identity);
        // The same file name in the parent folder, so the folder has to be part of the identity.
        EXPECT_NE(FileIdentity(dir.path().string() + sep + name), identity);
#ifdef _WIN32
        // Windows names have no case.
        std::string upper = out + sep + name;
        for (char& c : upper) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        EXPECT_EQ(FileIdentity(upper), identity);
#else
        // The link carries the name of the round, because creating it a second time under one name
        // would throw.
        fs::create_directory_symlink(dir.path() / "out", dir.path() / ("link-" + name));
        EXPECT_EQ(FileIdentity(dir.Name("link-" + name) + sep + name), identity);
        // Two names that differ only in case are two files here.
        EXPECT_NE(FileIdentity(out + sep + "TAKE.WAV"), FileIdentity(out + sep + "take.wav"));
#endif
    }
    // A folder that does not exist yet below one that is reached two ways.
    EXPECT_EQ(FileIdentity(out + sep + "wav" + sep + "a_01.wav"),
              FileIdentity(out + sep + "." + sep + "wav" + sep + "a_01.wav"));
    // A hard link is the same file under another name.
#ifndef _WIN32
    fs::create_hard_link(dir.path() / "out" / "take.wav", dir.path() / "hard.wav");
    // The two paths share neither folder nor name, and there is no symbolic link to resolve. They
    // can agree only through what the file system tells about the file itself, such as device and
    // inode.
    EXPECT_EQ(FileIdentity(dir.Name("hard.wav")), FileIdentity(out + sep + "take.wav"));
#endif
}

TEST(PlatformTest, AFolderListsEveryNameOnceInUtf8) {
    TempDir dir;
    WriteWholeFile(dir.Name("a.wav"), "x");
    std::ofstream(dir.path() / fs::u8path("\xe8\xa1\xa8.wav")) << "x"; // 表, outside code page 1252
    fs::create_directories(dir.path() / "sub");
    std::vector<std::string> names;
    ASSERT_TRUE(ListFolder(dir.path().u8string(), names));
    // A folder is listed in no fixed order. Strings compare as unsigned bytes, so the name
    // starting with 0xE8 comes after the ASCII ones.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "sub", "\xe8\xa1\xa8.wav"}));
    // Emptied first, so that the check below shows that a failed listing adds nothing.
    names.clear();
    EXPECT_FALSE(ListFolder((dir.path() / "missing").u8string(), names));
    EXPECT_TRUE(names.empty());
}

TEST(PlatformTest, ANewFileIsCreatedOnlyWhereNothingIsThere) {
    TempDir dir;
    const std::string sep(1, kPathSeparator);
    const std::string fresh = dir.path().string() + sep + ".copy.part";
    FILE* file = CreateNewFile(fresh.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite("abc", 1, 3, file), 3u);
    EXPECT_EQ(std::fclose(file), 0);
    // Read after fclose, since the three bytes may sit in the stream's buffer until then.
    EXPECT_EQ(ReadWholeFile(fresh), "abc");

    // A name that is taken, by a file or by a link to one, is left as it is.
    std::vector<std::string> taken = {fresh};
#ifndef _WIN32
    ASSERT_TRUE(WriteWholeFile(dir.Name("precious.txt"), "keep"));
    fs::create_symlink(dir.path() / "precious.txt", dir.path() / "link.part");
    // A plain open for writing would follow this link and create missing.txt. Exclusive creation
    // counts the link itself as something that is there.
    fs::create_symlink(dir.path() / "missing.txt", dir.path() / "dangling.part");
    taken.push_back(dir.Name("link.part"));
    taken.push_back(dir.Name("dangling.part"));
#endif
    for (const std::string& name : taken) {
        SCOPED_TRACE(name);
        // Cleared so that an EEXIST left by an earlier call cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(CreateNewFile(name.c_str()), nullptr);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(ReadWholeFile(fresh), "abc");
#ifndef _WIN32
    EXPECT_EQ(ReadWholeFile(dir.Name("precious.txt")), "keep");
    EXPECT_FALSE(fs::exists(dir.path() / "missing.txt"));
#endif
}

TEST(PlatformTest, StreamsAreToldFromFiles) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), "x"));
    EXPECT_EQ(GetStreamKind(dir.Name("take.wav").c_str()), StreamKind::None);
    EXPECT_EQ(GetStreamKind(dir.path().string().c_str()), StreamKind::None);
    EXPECT_EQ(GetStreamKind(dir.Name("missing.wav").c_str()), StreamKind::None);
#ifndef _WIN32
    // Nobody opens the other end, so a check that opened the pipe for reading in the usual
    // blocking way would hang here.
    ASSERT_EQ(mkfifo(dir.Name("live").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "live", dir.path() / "link");
    EXPECT_EQ(GetStreamKind(dir.Name("live").c_str()), StreamKind::NamedPipe);
    // Reached through a link, as /dev/stdin reaches a pipe, it is not in a folder of its own.
    EXPECT_EQ(GetStreamKind(dir.Name("link").c_str()), StreamKind::Unnamed);
    EXPECT_EQ(GetStreamKind("/dev/null"), StreamKind::Device);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Both ends stay open until after the check, because the /dev/fd entry exists only as long as
    // its descriptor.
    EXPECT_EQ(GetStreamKind(("/dev/fd/" + std::to_string(ends[0])).c_str()), StreamKind::Unnamed);
    close(ends[0]);
    close(ends[1]);
#endif
}

#ifdef __linux__
TEST(PlatformTest, PiecesCopiedBySystemOrWrittenHoldTheSameBytesAndChecksum) {
    // copy_file_range within one file system, and from /tmp into /dev/shm where the two are
    // different file systems, which refuse it (EXDEV): the bytes are written then.
    TempDir dir;
    std::string input = "head";
    for (int i = 0; i < (2 << 20) + 998; ++i) {
        // i * 31 alone repeats after 256 bytes, and a copy taken from a wrong offset that is a
        // multiple of 256 would look right. The second term shifts the pattern by one every 4099
        // bytes.
        input += static_cast<char>(i * 31 + i / 4099);
    }
    const std::string inputName = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(inputName, input));
    std::vector<std::string> folders = {dir.path().string()};
    const fs::path shm = "/dev/shm/pelverin_copy_" + std::to_string(getpid());
    std::error_code error;
    // Where /dev/shm is missing this gives false without throwing, and the test goes on with the
    // temporary folder alone.
    if (fs::create_directory(shm, error)) {
        folders.push_back(shm.string());
    }
    PieceChunk data;
    std::memcpy(data.id, "data", 4);
    data.fileOffset = 3;
    // 4 + 2097152 + 998 bytes of input less 3 leave 2098151.
    data.length = input.size() - 3; // odd: a pad byte follows
    for (const SystemCopy use : {SystemCopy::Always, SystemCopy::Never, SystemCopy::OnServer}) {
        SetSystemCopy(use);
        for (const std::string& folder : folders) {
            int openError = 0;
            std::unique_ptr<PieceSource> source = OpenPieceSource(inputName, openError);
            ASSERT_TRUE(source);
            struct Files : PieceFiles {
                std::unique_ptr<PieceFile> Create(const std::string& name) override {
                    return CreateTemporaryFile(name);
                }
            } files;
            // The writer gets the source as a plain pointer and works through files, so both are
            // declared before it and outlive it.
            PieceWriter writer(files, source.get());
            const std::string name = folder + "/take_01.wav";
            ASSERT_TRUE(writer.Write(name, {data})) << folder;
            const std::string written = ReadWholeFile(name);
            // Lowest byte first, as RIFF stores its sizes: 0x01020304 becomes 04 03 02 01.
            const auto le32 = [](uint64_t value) {
                std::string bytes;
                for (int i = 0; i < 4; ++i) {
                    bytes += static_cast<char>(value >> (8 * i));
                }
                return bytes;
            };
            // The RIFF size counts what follows it: "WAVE", the chunk header and the padded data,
            // here 12 + 2098151 + 1 = 2098164. The data size leaves the pad byte out.
            const std::string expected = "RIFF" + le32(data.length + 12 + data.length % 2) + "WAVEdata" + le32(data.length) +
                                         input.substr(3) + (data.length % 2 != 0 ? std::string(1, '\0') : "");
            // Compared inside EXPECT_TRUE, so that a failure reports the length and does not print
            // two megabytes of bytes.
            EXPECT_TRUE(written == expected) << folder << ": " << written.size() << " bytes";
            Crc32 crc;
            crc.Add(expected.data(), expected.size());
            // The checksum covers headers and pad byte too, and must be right even when the system
            // copied the data.
            EXPECT_EQ(writer.Checksum(), crc.Value()) << folder;
            EXPECT_EQ(writer.BytesWritten(), expected.size()) << folder;
        }
    }
    SetSystemCopy(SystemCopy::OnServer);
    fs::remove_all(shm, error);
}
#endif
