// Temporary folders and whole-file reads and writes, for the tests that
// run commands or processes and look at what they left behind.
#ifndef TESTS_SUPPORT_FILES_H
#define TESTS_SUPPORT_FILES_H

#include <string>
#include <vector>

namespace testing_support {

// A new empty folder under /tmp, named after `prefix`, removed with
// everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "launcher-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // The folder's physical path (no symbolic link in it); "" when it could
    // not be made (the test has failed then).
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string &path);
std::vector<std::string> ReadLines(const std::string &path);
bool FileExists(const std::string &path);
void WriteFile(const std::string &path, const std::string &text);
void RemoveFile(const std::string &path); // a missing file is no error
// Copies a file with its permission bits; creates the target's folder.
void CopyFile(const std::string &from, const std::string &to);

} // namespace testing_support

#endif
