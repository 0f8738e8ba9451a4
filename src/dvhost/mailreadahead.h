#pragma once

#include <memory>

class EmlReadAhead;

/**
 * @brief What DVMailItemFromEml keeps of a session between calls to read the next mails of a folder
 * ahead (dvmime.cpp): made on first use, and ended with the session, at its logoff or when the store
 * goes: the workers stopped and waited for, what they read dropped. A child made by fork has none of
 * its parent's workers: it lets their state be and reads ahead with its own.
 */
class MailReadAhead
{
public:
    MailReadAhead();
    ~MailReadAhead();
    MailReadAhead(const MailReadAhead&) = delete;
    MailReadAhead& operator=(const MailReadAhead&) = delete;

    /** The reader of this process, made when there is none. */
    EmlReadAhead& reader();
    /** Stops the workers, waits for them and drops what they read. */
    void stop();

private:
    std::unique_ptr<EmlReadAhead> m_reader;
};
