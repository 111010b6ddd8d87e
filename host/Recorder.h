#pragma once

#include <cstdint>
#include <string>

// Records every frame of the game window to a video through an encoder program.
class Recorder {
public:
    void Configure(const std::string& output, const std::string& encoder);
    void Frame(uint64_t hostFrame, const char* engineName);
    bool StartPipe(int width, int height);
    void Stop();
};
