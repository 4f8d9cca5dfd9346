#pragma once
// Why a save was not written, with the values its text needs; the text a client reads is the save
// command's.

#include <cstdint>
#include <string>

#include <boost/describe/enum.hpp>

namespace world::persistence {

struct SaveFailure {
    enum class Cause : std::uint8_t {
        System,            // a call on the file system failed with `error_number`
        NothingWritten,    // a write took no byte
        NoRoom,            // the save folder's file system has `free_mib`, and `needed_mib` are needed
        ClockBeforeEpoch,  // the wall clock reads a moment before 1970
        NoExecutable,      // the running executable's path could not be had; `detail` says why
        NoParentFolder,    // the executable's path, `detail`, has no parent folder
    };
    BOOST_DESCRIBE_NESTED_ENUM(Cause, System, NothingWritten, NoRoom, ClockBeforeEpoch, NoExecutable, NoParentFolder)

    Cause cause;
    int error_number = 0;
    std::uint64_t free_mib = 0;
    std::uint64_t needed_mib = 0;
    std::string detail = {};

    friend bool operator==(const SaveFailure&, const SaveFailure&) = default;
};

}  // namespace world::persistence
