#pragma once

#include <memory>
#include <string>

#include "vorn/Export.h"
#include "vorn/resource/Resource.h"

namespace Vorn {

// The text of a shader template. A zero byte that ended the file's text is
// kept as the string's last character.
class QNZ_API Shader : public Resource<void> {
public:
    using Resource::Resource;
    Shader();

    // The address of the std::string holding the text, not the characters:
    // use static_cast<std::string*>(GetPointer())->c_str() for those.
    void* GetPointer() override;
    // The size of that string object (Data.length() is the text's).
    size_t GetPointerSize() override;

    std::string Data;
};

} // namespace Vorn
