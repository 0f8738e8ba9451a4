/*
 * Keeps one shared port, created on first use.
 */
#include "panes/mailarcport.h"

MailArcEntryPort& mailArcEntryPort()
{
    static MailArcEntryPort port;
    return port;
}
