#pragma once

#include <cstdlib>

#include <sys/types.h>
#include <unistd.h>

// Root passes every permission check, so a check that matters is made with
// the effective user switched to an ordinary one for the scope (and back).
class OrdinaryUser {
public:
    static constexpr uid_t kNobody = 65534;

    OrdinaryUser() {
        if (::geteuid() == 0)
            m_switched = ::seteuid(kNobody) == 0;
        m_ordinary = ::geteuid() != 0;
    }
    ~OrdinaryUser() {
        // Going on without root would break everything after this test.
        if (m_switched && ::seteuid(0) != 0)
            std::abort();
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // False when the switch was not possible; the caller skips its check then.
    bool ordinary() const { return m_ordinary; }

private:
    bool m_switched = false;
    bool m_ordinary = false;
};
