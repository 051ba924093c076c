#include "updater/core/windows/AccessList.h"

#include <windows.h>

#include <sddl.h>

namespace varnel {

namespace {

// A SID built from its text form, freed when dropped.
class Sid {
public:
    explicit Sid(const wchar_t* text) {
        if (!::ConvertStringSidToSidW(text, &m_sid))
            m_sid = nullptr;
    }
    ~Sid() {
        if (m_sid != nullptr)
            ::LocalFree(m_sid);
    }
    Sid(const Sid&) = delete;
    Sid& operator=(const Sid&) = delete;
    bool is(PSID other) const { return m_sid != nullptr && ::EqualSid(m_sid, other); }

private:
    PSID m_sid = nullptr;
};

// Who may change the installation besides the user: the system, the
// administrators and the installer service, who stand where root stands on
// Linux.
bool IsTrusted(PSID sid, const Sid& user) {
    static const Sid system(L"S-1-5-18");
    static const Sid administrators(L"S-1-5-32-544");
    static const Sid installer(L"S-1-5-80-956008885-3418522649-1831038044-1850952984-2292306085");
    return user.is(sid) || system.is(sid) || administrators.is(sid) || installer.is(sid);
}

// Rights that let their holder change a file or the entries of a folder.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

bool OthersMayWrite(void* securityDescriptor, const std::wstring& userSid) {
    const Sid user(userSid.c_str());
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL daclDefaulted = FALSE;
    if (securityDescriptor == nullptr ||
        !::GetSecurityDescriptorOwner(securityDescriptor, &owner, &ownerDefaulted) ||
        !::GetSecurityDescriptorDacl(securityDescriptor, &present, &dacl, &daclDefaulted))
        return true;
    // No list at all, or a NULL one: everyone may do everything.
    if (!present || dacl == nullptr || owner == nullptr || !IsTrusted(owner, user))
        return true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            return true;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // An entry only for what is created inside grants nothing here.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
            header->AceType == SYSTEM_AUDIT_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
            header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            return true;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & kWriteRights) == 0)
            continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!IsTrusted(sid, user))
            return true;
    }
    return false;
}

}  // namespace varnel
