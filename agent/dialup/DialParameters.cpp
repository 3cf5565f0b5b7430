// The dial structures: built from the service account ("RAS") or taken from what the
// service stores with the dealer's entry ("ISP").

#include "DialUpConnection.h"

namespace trv::agent {

bool DialUpConnection::BuildDialParams(const DialParams& params, ras::Buffer& structure) {
    // The size the service accepts is the first that makes it look for the (empty) entry
    // name instead of refusing the structure.
    const ras::DialParamsLayout* chosen = nullptr;
    for (const auto& layout : ras::kDialParamsLayouts) {
        ras::Buffer probe(layout.size, 0);
        ras::PutSize(probe, layout.size);
        bool passwordSaved = false;
        if (service_.RasGetEntryDialParamsA("", probe, passwordSaved) ==
            ras::kCannotFindPhonebookEntry) {
            chosen = &layout;
            break;
        }
    }
    if (!chosen) return false;

    try {
        ras::Buffer built(chosen->size, 0);
        ras::PutSize(built, chosen->size);
        ras::PutText(built, chosen->entryName, toAnsi(params.entryName));
        ras::PutText(built, chosen->phoneNumber, toAnsi(params.phoneNumber));
        ras::PutText(built, chosen->callbackNumber, toAnsi(params.callbackNumber));
        ras::PutText(built, chosen->userName, toAnsi(params.userName));
        ras::PutText(built, chosen->password, toAnsi(params.password));
        ras::PutText(built, chosen->domain, toAnsi(params.domain));
        if (chosen->subEntry) ras::PutWord(built, *chosen->subEntry, params.subEntry);
        if (chosen->callbackId) ras::PutWord(built, *chosen->callbackId, params.callbackId);
        structure = std::move(built);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::uint32_t DialUpConnection::GetDialParams(ras::Buffer& structure, const std::string& phonebook,
                                              const std::string& entryName, bool& passwordSaved) {
    std::uint32_t result = ras::kInvalidSize;
    bool saved = false;
    for (const auto& layout : ras::kDialParamsLayouts) {
        structure.assign(layout.size, 0);
        ras::PutSize(structure, layout.size);
        ras::PutText(structure, layout.entryName, toAnsi(entryName));
        saved = false;
        result = service_.RasGetEntryDialParamsA(toAnsi(phonebook), structure, saved);
        if (result == ras::kSuccess) break;
    }
    passwordSaved = saved;
    return result;
}

}  // namespace trv::agent
