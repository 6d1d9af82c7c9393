/*
 * Makes a unique folder with mkdtemp that removes its whole tree on destruction, and reads,
 * writes, copies and removes files. Failures are reported as non-fatal test failures where the
 * code checks them at all.
 */
#include "support/files.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string &prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the trailing X's inside the buffer, so the pattern must be writable, hence
    // data().
    const char *made = mkdtemp(pattern.data());
    if (!made) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    // canonical resolves every symbolic link, so path() matches the physical paths that a program
    // may report.
    path_ = fs::canonical(made).string();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // path_ is empty after a failed mkdtemp; the error code keeps remove_all from throwing in a
    // destructor.
    if (!path_.empty())
        fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    // Text mode: getline drops each '\n', and a last line without one is still kept.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool FileExists(const std::string &path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a missing file reads as absent.
    return stat(path.c_str(), &info) == 0;
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

void RemoveFile(const std::string &path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

void CopyFile(const std::string &from, const std::string &to)
{
    fs::create_directories(fs::path(to).parent_path());
    // Unlike RemoveFile, these calls throw on failure, which fails the test.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::status(from).permissions());
}

} // namespace testing_support
