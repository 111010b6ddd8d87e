#pragma once

#include <string>
#include <vector>

namespace Vorn {

// The user's files (the settings files, the GUI layout) whose last save in this process
// failed: a later save of the same file that succeeds takes it off the list.
// The host reads the list when the run ends, so that a run that could not
// keep a user's file does not end as a success. Safe from any thread.
namespace UnsavedFiles {

// One save of `path`: counts as failed unless Saved is called before it goes.
class Outcome {
public:
    explicit Outcome(std::string path) : mPath(std::move(path)) {}
    ~Outcome();
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;

    void Saved() { mSaved = true; }

private:
    std::string mPath;
    bool mSaved = false;
};

// The files whose last save failed, in the order they first failed.
std::vector<std::string> List();

} // namespace UnsavedFiles
} // namespace Vorn
