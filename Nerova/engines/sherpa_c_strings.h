#pragma once
// C strings duplicated for one native configuration. sherpa-onnx copies every
// text of a config during the create call, so a holder lives exactly as long
// as that call; its destructor frees every string it handed out.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace nerova {

class CStrings {
public:
    CStrings() = default;
    ~CStrings()
    {
        for (char* p : ptrs_)
            std::free(p);
    }
    CStrings(const CStrings&) = delete;
    CStrings& operator=(const CStrings&) = delete;

    // A copy of `text` that stays valid until the holder goes away.
    const char* dup(const std::string& text)
    {
        char* p = ::strdup(text.c_str());
        if (!p)
            throw std::bad_alloc();
        ptrs_.push_back(p);
        return p;
    }

    [[nodiscard]] size_t size() const { return ptrs_.size(); }

private:
    std::vector<char*> ptrs_;
};

} // namespace nerova
