// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "remote/BNCredentialFiles.h"
#include "support/TemporaryHome.h"

namespace {

// Checks which files are accepted as a password file or as a CA file, and what is said about those
// refused. The tests build real files, links, FIFOs and folders in a temporary home, then pass the
// path to readPassword() or caFileProblem(). The two report in opposite ways: an empty result from
// readPassword() is a refusal with its reason in `error`, while an empty result from
// caFileProblem() means the file will do. A password file must be private and named directly; a CA
// file may be readable by others and reached through a link.
class CredentialFilesTest : public ::testing::Test {
protected:
    // Each call makes a new file, password-1, password-2 and so on, so the cases in one table do
    // not overwrite each other. The mode is set after writing, which makes it exact whatever the
    // umask is.
    std::filesystem::path file(const std::string& content, mode_t mode = 0600) {
        const auto path = home.root() / ("password-" + std::to_string(++made_));
        TemporaryHome::writeFile(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }

    TemporaryHome home;
    int made_ = 0;
};

// Only the line ending is taken off, so spaces around the password belong to it.
TEST_F(CredentialFilesTest, APasswordIsTheFirstLineOfTheUsersOwnPrivateRegularFile) {
    const std::pair<std::string, std::string> cases[] = {
        {"s3cret\n", "s3cret"},
        {"s3cret\r\n", "s3cret"},  // written on Windows
        {"s3cret", "s3cret"},
        {"s3cret\nthe rest is not the password\n", "s3cret"},
        {" with spaces \n", " with spaces "},
        {"", ""},
        {std::string(4095, 'p') + "\n", std::string(4095, 'p')},  // 4 KiB exactly
    };
    for (const auto& [content, password] : cases) {
        std::string error;
        // An absent result differs from every string, even "", so the case of the empty file
        // demands an empty password and not a refusal.
        EXPECT_EQ(BNCredentialFiles::readPassword(file(content), error), password) << error;
    }
}

// Each refused with one line naming the file and why; none blocks, none is
// read whole.
TEST_F(CredentialFilesTest, RefusesWhatIsNotTheUsersOwnPrivateRegularFileWithOneLine) {
    struct Case {
        std::string name;
        // A function and not a path, so that each file is made when its own turn comes in the loop
        // below.
        std::function<std::filesystem::path()> make;
        std::string why;
    };
    const Case cases[] = {
        {"missing", [&] { return home.root() / "absent"; }, "No such file or directory"},
        {"readable by others", [&] { return file("s3cret\n", 0644); }, "can be read by others; run \"chmod 600"},
        {"readable by the group", [&] { return file("s3cret\n", 0640); }, "can be read by others"},
        {"writable by the group", [&] { return file("s3cret\n", 0620); }, "can be changed by others"},
        {"a symbolic link, even to a private file",
         [&] {
             const auto link = home.root() / "link";
             // The target alone would be accepted, with its mode 0600 and a good password, so the
             // refusal can come only from the link.
             std::filesystem::create_symlink(file("s3cret\n"), link);
             return link;
         },
         "is a symbolic link: name the file itself"},
        {"a link to the environment",
         [&] {
             const auto link = home.root() / "environ";
             std::filesystem::create_symlink("/proc/self/environ", link);
             return link;
         },
         "is a symbolic link"},
        {"a FIFO (opening one to read waits for a writer)",
         [&] {
             // Nobody ever opens it for writing, so a plain blocking open for reading would hang
             // the test here instead of failing it.
             const auto fifo = home.root() / "fifo";
             ::mkfifo(fifo.c_str(), 0600);
             return fifo;
         },
         "is a FIFO, not a regular file"},
        {"a folder",
         [&] {
             const auto folder = home.root() / "folder";
             std::filesystem::create_directory(folder);
             ::chmod(folder.c_str(), 0700);
             return folder;
         },
         "is a folder, not a regular file"},
        {"a device", [] { return std::filesystem::path("/dev/null"); }, "is a device, not a regular file"},
        {"one byte over 4 KiB", [&] { return file(std::string(4097, 'p')); }, "is larger than 4 KiB"},
        {"300 MB (sparse: never read)",
         [&] {
             const auto path = file("");
             // Growing the file this way writes no data; the size alone must be enough to refuse
             // it.
             std::filesystem::resize_file(path, 300'000'000);
             return path;
         },
         "is larger than 4 KiB"},
        {"a NUL byte in the password", [&] { return file(std::string("s3\0cret\n", 8)); }, "holds a NUL byte"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto path = c.make();
        EXPECT_FALSE(BNCredentialFiles::readPassword(path.string(), error).has_value()) << c.name;
        EXPECT_THAT(error, testing::HasSubstr(c.why)) << c.name;
        EXPECT_THAT(error, testing::HasSubstr(path.filename().string())) << c.name;
        // The message must not even end in a newline.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}

TEST_F(CredentialFilesTest, APasswordFileOfAnotherUserIsRefused) {
    // Root may read the file whoever owns it, so the refusal below has to come from the check of
    // the owner and not from a failed open.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const auto path = file("s3cret\n");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(BNCredentialFiles::readPassword(path.string(), error).has_value());
    EXPECT_THAT(error, testing::HasSubstr("belongs to another user: it must be your own"));
}

TEST_F(CredentialFilesTest, ACaFileMustBeAReadableRegularFileAndMayBeALink) {
    // Mode 0644 would be refused for a password, but a certificate is no secret. The content is
    // only the first line of a PEM file: whether it holds a usable certificate is not judged here.
    const auto pem = file("-----BEGIN CERTIFICATE-----\n", 0644);
    const auto link = home.root() / "ca-link.pem";
    std::filesystem::create_symlink(pem, link);
    EXPECT_FALSE(BNCredentialFiles::caFileProblem(pem.string()).has_value());
    EXPECT_FALSE(BNCredentialFiles::caFileProblem(link.string()).has_value()) << "/etc/ssl/certs is made of links";

    const auto fifo = home.root() / "ca-fifo";
    ::mkfifo(fifo.c_str(), 0644);
    const std::pair<std::filesystem::path, std::string> refused[] = {
        {home.root() / "absent.pem", "cannot read the MQTT CA file"},
        {fifo, "is a FIFO, not a regular file"},
        {home.root(), "is a folder, not a regular file"},
    };
    for (const auto& [path, why] : refused) {
        const auto problem = BNCredentialFiles::caFileProblem(path.string());
        // Stops the test here if there is no problem text, because the next line dereferences it.
        ASSERT_TRUE(problem.has_value()) << path;
        EXPECT_THAT(*problem, testing::HasSubstr(why)) << path;
    }
}

}  // namespace
