#include "Lodra/core/module_fault_words.h"

namespace lodra {

std::string moduleFaultWords(const nerova::ModuleFileFault& fault, bool chinese)
{
    using nerova::ModuleFault;
    const std::string& file = fault.file;
    const bool zh = chinese;
    switch (fault.fault) {
    case ModuleFault::missing:
        return zh ? "缺少 " + file : file + " is missing";
    case ModuleFault::noPermission:
        return zh ? "没有读取 " + file + " 的权限" : file + " may not be read";
    case ModuleFault::unreadable:
        return zh ? "无法读取 " + file : file + " cannot be read";
    case ModuleFault::notRegularFile:
        return zh ? file + " 不是文件" : file + " is not a file";
    case ModuleFault::empty:
        return zh ? file + " 是空文件" : file + " is empty";
    case ModuleFault::cutShort:
        if (fault.needed == 0)
            return zh ? file + " 不完整" : file + " is cut short";
        if (zh)
            return file + " 不完整，只有 " + std::to_string(fault.length) + " 字节，应有 " + std::to_string(fault.needed) + " 字节";
        return file + " is cut short, " + std::to_string(fault.length) + " of " + std::to_string(fault.needed) + " bytes";
    case ModuleFault::notLibrary:
        return zh ? file + " 不是程序库" : file + " is not a library";
    case ModuleFault::otherMachine:
        return zh ? file + " 是为另一种计算机制作的" : file + " is made for another kind of computer";
    case ModuleFault::otherLibrary:
        return zh ? file + " 是另一个程序库，只是用了这个名字" : file + " is another library under that name";
    case ModuleFault::noInterfaceStamp:
        return zh ? file + " 不属于这个版本的 Lodra" : file + " is not from this version of Lodra";
    case ModuleFault::otherInterface:
        return zh ? file + " 来自另一个版本的 Lodra" : file + " is from another version of Lodra";
    case ModuleFault::cannotLoad:
        return zh ? file + " 无法载入" : file + " cannot be loaded";
    case ModuleFault::noEntry:
        return zh ? file + " 不是 Lodra 需要的组件" : file + " is not the part Lodra needs";
    case ModuleFault::relativeFolder:
        return zh ? file + " 会从相对于启动位置的文件夹载入，那里的文件不可信"
                  : file + " would be loaded from a folder relative to where Lodra was started, which is not safe";
    }
    return file;
}

std::string cannotStartWords(const nerova::ModuleFileFault& fault, bool chinese)
{
    if (chinese)
        return "Lodra 无法启动（" + moduleFaultWords(fault, true) + "）；重新安装 Lodra 应可解决";
    return "Lodra cannot start (" + moduleFaultWords(fault, false) + "); reinstalling Lodra should fix this";
}

} // namespace lodra
