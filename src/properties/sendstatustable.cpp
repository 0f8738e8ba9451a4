/*
 * Maps a numeric send-status code to an error flag, an English text and a German text. The
 * constant array kRows holds the source data, with the code given by a row's position.
 * InitSendStatusTable copies it into the flat list values, three entries per row, and entry reads
 * one group of three back. The fill has to run first, because until then entry returns empty
 * values for whatever code it is given. Both methods rely on the same order within a group: flag,
 * English, German.
 */
#include "properties/sendstatustable.h"

#include <array>

namespace {

// Source row for one code. The code itself is not stored, so inserting, removing or moving a row
// in kRows shifts the meaning of the codes after it. The array size of 100 is fixed: too many rows
// fail to compile, while too few would leave zeroed rows at the end, with a false flag and null
// texts.
struct Row
{
    // Not simply "code is not 0": codes 60, 61, 63, 66, 71, 72 and 76 also carry false, since
    // their texts name a kind of document or a step and not a failure.
    bool isError;
    const char16_t* english;
    const char16_t* german;
};

// Texts kept exactly as the server's clients show them, blanks included (50, 70).
constexpr std::array<Row, 100> kRows{{
    {false, u"sent", u"versendet"},                                           // 0
    {true, u"unknown error", u"unbekannter Fehler"},                          // 1
    {true, u"nicht im Intervall", u"nicht im Intervall"},                     // 2
    {true, u"IHS Zugang abgelaufen", u"IHS Zugang abgelaufen"},               // 3
    {true, u"Keine SMS Provider Lizenz", u"Keine SMS Provider Lizenz"},       // 4
    {true, u"unknown error", u"unbekannter Fehler"},                          // 5
    {true, u"unknown error", u"unbekannter Fehler"},                          // 6
    {true, u"unknown error", u"unbekannter Fehler"},                          // 7
    {true, u"unknown error", u"unbekannter Fehler"},                          // 8
    {true, u"unknown error", u"unbekannter Fehler"},                          // 9
    {true, u"unknown hardware problem", u"unbek. Hardwareproblem"},           // 10
    {true, u"nothing to poll", u"nichts zu pollen"},                          // 11
    {true, u"unknown error at distant station", u"unbek. F.b. Gegenstelle"},  // 12
    {true, u"unknown error", u"unbekannter Fehler"},                          // 13
    {true, u"Kanal nicht verfügbar", u"Kanal nicht verfügbar"},               // 14
    {true, u"Zeitüberschneidung", u"Zeitüberschneidung"},                     // 15
    {true, u"Unzeitgemäß", u"Unzeitgemäß"},                                   // 16
    {true, u"unknown error", u"unbekannter Fehler"},                          // 17
    {true, u"unknown error", u"unbekannter Fehler"},                          // 18
    {true, u"unknown error", u"unbekannter Fehler"},                          // 19
    {true, u"dial error", u"Fehler beim Wählen"},                             // 20
    {true, u"busy", u"belegt"},                                               // 21
    {true, u"no fax machine", u"kein Faxgerät"},                              // 22
    {true, u"no response", u"keine Antwort"},                                 // 23
    {true, u"no dial tone", u"kein Freizeichen"},                             // 24
    {true, u"wrong Number", u"Nummer falsch"},                                // 25
    {true, u"dial Locked", u"Wählvorgang gesperrt"},                          // 26
    {true, u"baud rate too low", u"Baudrate zu niedrig"},                     // 27
    {true, u"no response from distant", u"Empfänger hebt nicht ab"},          // 28
    {true, u"unknown error(dial)", u"unbekannter Fehler (Wählen)"},           // 29
    {true, u"communication error", u"Fehler b. Kommunikation"},               // 30
    {true, u"transmission error", u"Übertragungsfehler"},                     // 31
    {true, u"error at end of page", u"Fehler bei Seitenende"},                // 32
    {true, u"error on page", u"Fehler auf Seite"},                            // 33
    {true, u"Image Not found", u"TXfile nicht zu öffnen"},                    // 34
    {true, u"incorrect file format", u"falsches Dateiformat"},                // 35
    {true, u"lost carrier", u"Carrier verloren"},                             // 36
    {true, u"break by user", u"Benutzerabbruch"},                             // 37
    {true, u"unknown error", u"unbekannter Fehler"},                          // 38
    {true, u"unknown error(sending)", u"unbek. Fehler (Senden)"},             // 39
    {true, u"unknown error", u"unbekannter Fehler"},                          // 40
    {true, u"Gegenstelle ausser Betrieb", u"Gegenstelle ausser Betrieb"},     // 41
    {true, u"Kein Verbindungsweg", u"Kein Verbindungsweg"},                   // 42
    {true, u"Mail Server nicht erreichbar", u"Mail Server nicht erreichbar"}, // 43
    {true, u"Authentifizierungsfehler", u"Authentifizierungsfehler"},         // 44
    {true, u"Ungültige Prüfsumme", u"Ungültige Prüfsumme"},                   // 45
    {true, u"Fehler bei DFÜ-Verbindung", u"Fehler bei DFÜ-Verbindung"},       // 46
    {true, u"unknown error", u"unbekannter Fehler"},                          // 47
    {true, u"unknown error", u"unbekannter Fehler"},                          // 48
    {true, u"unknown error", u"unbekannter Fehler"},                          // 49
    {true, u"error at end of fax ", u"Faxende fehlerhaft"},                   // 50
    {true, u"break at distant station", u"Abbruch Gegenstelle"},              // 51
    {true, u"no carrier", u"kein Träger"},                                    // 52
    {true, u"keine TLS Verbindung möglich", u"keine TLS Verbindung möglich"}, // 53
    {true, u"keine VPMN Gegenstelle", u"keine VPMN Gegenstelle"},             // 54
    {true, u"unknown error", u"unbekannter Fehler"},                          // 55
    {true, u"unknown error", u"unbekannter Fehler"},                          // 56
    {true, u"unknown error", u"unbekannter Fehler"},                          // 57
    {true, u"unknown error", u"unbekannter Fehler"},                          // 58
    {true, u"problem at end of fax", u"Problem bei Faxende"},                 // 59
    {false, u"fax box document", u"FaxBox Dokument"},                         // 60
    {false, u"Request report", u"Anforderungsreport"},                        // 61
    {true, u"unknown receiver", u"Unbekannter Empfänger"},                    // 62
    {false, u"add to container", u"in Sammlung übernommen"},                  // 63
    {true, u"number of Robinsonliste", u"Verbindung unzulässig"},             // 64
    {true, u"graphic import error", u"Fehler b. Grafikimport"},               // 65
    {false, u"internal Command", u"interner Befehl"},                         // 66
    {true, u"PCL-Convert command error", u"PCL-Konvertierungsfehler"},        // 67
    {true, u"invalid command lenght", u"ungültige Befehlslänge"},             // 68
    {true, u"no fax box license", u"keine FaxBox Lizenz"},                    // 69
    {true, u"Broadcast Not File", u" Rundsendedatei fehlt"},                  // 70
    {false, u"printed", u"Ausdruck"},                                         // 71
    {false, u"Document", u"Dokument"},                                        // 72
    {true, u"Dateianhang nicht gefunden", u"Dateianhang nicht gefunden"},     // 73
    {true, u"Unerlaubte externe Adresse", u"Unerlaubte externe Adresse"},     // 74
    {true, u"Unerlaubte Rundsendung", u"Unerlaubte Rundsendung"},             // 75
    {false, u"Auftrag", u"Auftrag"},                                          // 76
    {true, u"ungültige Prüfsumme", u"ungültige Prüfsumme"},                   // 77
    {true, u"unerlaubte Anzahl Adressen", u"unerlaubte Anzahl Adressen"},     // 78
    {true, u"Mailbox voll", u"Mailbox voll"},                                 // 79
    {true, u"no FaxLink distant station", u"keine FaxLink Gegenst."},         // 80
    {true, u"FaxLink training error", u"F.b. FaxLink-Training"},              // 81
    {true, u"unknown error", u"unbekannter Fehler"},                          // 82
    {true, u"invalid Address", u"Mail-Adresse ungültig"},                     // 83
    {true, u"Domain Not found", u"Domäne nicht gefunden"},                    // 84
    {true, u"Falscher Absender", u"Falscher Absender"},                       // 85
    {true, u"Falsche Kennung der Gegenst.", u"Falsche Kennung der Gegenst."}, // 86
    {true, u"Virus in Dateianhang", u"Virus in Dateianhang"},                 // 87
    {true, u"Zu wenig Speicher", u"Zu wenig Speicher"},                       // 88
    {true, u"Nachrichtentext fehlt", u"Nachrichtentext fehlt"},               // 89
    {true, u"no Number", u"Nummer fehlt"},                                    // 90
    {true, u"invalid Line", u"ungültiger Port"},                              // 91
    {true, u"Bad Command", u"unbekannter Befehl"},                            // 92
    {true, u"TLD removed", u"TLD wurde entfernt"},                            // 93
    {true, u"port already acquired", u"Port ist bereits belegt"},             // 94
    {true, u"failed to configure port", u"Fehler bei Port-Init."},            // 95
    {true, u"error COM ext.Control", u"Fehler bei Ext. Control"},             // 96
    {true, u"Dateianhänge", u"Dateianhänge"},                                 // 97
    {true, u"Passwort für Verschlüsselung", u"Passwort für Verschlüsselung"}, // 98
    {true, u"Bestätigung", u"Bestätigung"},                                   // 99
}};

} // namespace

// Rebuilds the list from kRows, so a repeated call gives the same 300 values and drops changes
// made to the public list in between. The texts are copied into QString objects, so the list does
// not point into the constant array.
void SendStatusTable::InitSendStatusTable()
{
    // Without this a second call would append another 300 values, and codes 100 to 199 would then
    // pass the bounds check in entry and return the rows of 0 to 99 again.
    values.clear();
    // Room for 100 rows of three values, so the list need not grow step by step while it is
    // filled.
    values.reserve(int(kRows.size()) * 3);
    for (const Row& r : kRows) {
        // The order flag, English, German is what entry expects at offsets 0, 1 and 2. A fourth
        // value per row would also mean changing the factor 3 here and in entry.
        values << QVariant(r.isError) << QVariant(QString::fromUtf16(r.english))
               << QVariant(QString::fromUtf16(r.german));
    }
}

// Returns copies, so the result stays valid after the table is refilled. In the result for an
// unknown code the flag is an invalid QVariant, which toBool reads as false; a caller that must
// tell "unknown" from "no error" has to test isValid.
SendStatusEntry SendStatusTable::entry(int code) const
{
    // Code 34 starts at 102 and uses positions 102 to 104. The code is widened before multiplying,
    // so where qsizetype has 64 bits a very large code cannot overflow.
    const qsizetype first = qsizetype(code) * 3;
    // Both tests are needed: code -1 gives first = -3, which passes the size test and would index
    // before the list. Code 99 ends at 299 and is accepted; code 100 would end at 302 and is
    // refused. Checking the real size instead of a fixed 100 also covers the unfilled list.
    if (code < 0 || first + 2 >= values.size())
        return {};
    // The braces fill SendStatusEntry by position, so its members must stay in the order isError,
    // english, german.
    return {values.at(first), values.at(first + 1), values.at(first + 2)};
}
