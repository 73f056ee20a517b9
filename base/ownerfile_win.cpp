/*
 * Writes a file that only the current user has access to, by creating a temporary file with its
 * final access list and moving it over the target. The user's SID is read from the process token
 * and put in a one-entry list, which is passed to the call that creates the file, so there is no
 * moment with wider rights. Content is flushed and the handle closed before the move, and a
 * failure after creation deletes the temporary file.
 */
#include "base/ownerfile.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QDir>
#include <QUuid>

#include <windows.h>

#include <vector>

namespace OwnerFile {

namespace {

// Closes a kernel handle when it goes out of scope, or earlier through close().
class ScopedHandle
{
public:
    explicit ScopedHandle(HANDLE handle) noexcept : owned(handle) { }
    // Not copyable, since two owners would close the same handle twice.
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { close(); }
    HANDLE get() const noexcept { return owned; }
    // Win32 calls differ in how they report failure: CreateFileW returns INVALID_HANDLE_VALUE,
    // others a null handle.
    bool valid() const noexcept { return owned != nullptr && owned != INVALID_HANDLE_VALUE; }
    void close() noexcept
    {
        if (valid())
            CloseHandle(owned);
        // Cleared so that the destructor does nothing after an early close().
        owned = nullptr;
    }

private:
    HANDLE owned;
};

// The TOKEN_USER record (with the SID) of the user this process runs as.
std::vector<BYTE> currentUserToken()
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return {};
    const ScopedHandle token(rawToken);
    DWORD size = 0;
    // Called without a buffer only to learn the size, so its failure is expected; a size still at
    // zero is the real error.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    return buffer;
}

} // namespace

bool replace(const QString& path, const QByteArray& content)
{
    const std::vector<BYTE> tokenUser = currentUserToken();
    if (tokenUser.empty())
        return false;
    // Points into tokenUser, which must stay alive and unchanged while the SID is used.
    PSID user = reinterpret_cast<const TOKEN_USER*>(tokenUser.data())->User.Sid;

    // One entry: full control for the current user. The list is protected, so
    // nothing is inherited from the directory.
    const auto aclSize =
        static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user) - sizeof(DWORD));
    // The entry's struct already holds the first DWORD of the SID, hence the subtraction: with a
    // 28-byte SID, 8 + 12 + 28 - 4 = 44 bytes.
    std::vector<BYTE> aclBuffer(aclSize);
    auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user)
        || !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)
        || !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)
        || !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    SECURITY_ATTRIBUTES attributes{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), &descriptor, FALSE};

    const QString target = QDir::toNativeSeparators(path);
    const QString temporary = target + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::Id128);
    const auto* temporaryName = reinterpret_cast<const wchar_t*>(temporary.utf16());

    // CREATE_NEW fails if the name exists, so no existing file with other rights is reused. Share
    // mode 0 keeps others from opening the file while it is written.
    ScopedHandle file(
        CreateFileW(temporaryName, GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file.get(), content.constData(), static_cast<DWORD>(content.size()), &written, nullptr)
                    && written == static_cast<DWORD>(content.size()) && FlushFileBuffers(file.get());
    // Must come before the delete or the move, which the unshared open handle would block.
    file.close();
    if (!ok) {
        DeleteFileW(temporaryName);
        return false;
    }

    // A move within one volume keeps the temporary file's access list.
    if (!MoveFileExW(temporaryName, reinterpret_cast<const wchar_t*>(target.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporaryName);
        return false;
    }
    return true;
}

} // namespace OwnerFile

#endif // Q_OS_WIN
