#pragma once
// The texts of the messages window that depend on nothing but the message: the fields of a
// message, the server's time stamps that are not shown, the lines of an off-exchange deal
// notification, the head of a letter and the parameter text of a letter to a participant.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The fields of a message of the kind, cut at "~" (a letter: sender and text at the first ";"):
// 6 for an order 'Z', 11 for a deal 'S', 3 for an off-exchange notification 'u', 2 for a
// letter 'B'; missing fields are empty, fields beyond the count are dropped. Any other kind
// answers its fields as they stand.
std::vector<std::string> SplitMessageFields(char kind, std::string_view text);
// The number of fields the text holds when cut at "~" (a trailing "~" ends the last field).
std::size_t MessageFieldCount(std::string_view text);

// An information text 'I' that the window drops: the server's time stamp ("ST:" and a time of
// day of hours, minutes and seconds, the prefix case-sensitive) and the texts that begin with
// "$TE$" or "$VC$" (case ignored).
bool IsDroppedInfoText(std::string_view text);

// The three lines of an off-exchange deal notification (number, type character, deal number):
// the sign ('+' confirmed, '-' refused) and the notification, the deal, the status word (only
// the sign for a type without one).
std::vector<std::string> VbSdelNoticeLines(std::string_view text);

// A decimal text with '.' or ',' in 1/10000 units; false for a text that is no number.
bool DecimalTextToRaw(std::string_view text, std::int64_t& raw);

// "hh:nn" of a deal's time field (hours in characters 1-2, minutes in 4-5); empty when short.
std::string DealTimeText(std::string_view time);

// The head and body of a letter line: "<< " sender " _ h:nn >> " CR LF text.
std::string LetterText(std::string_view letter, int hour, int minute);

// The letter with every double quote and apostrophe turned into a backquote.
std::string LetterClean(std::string letter);
// The parameter text of tor_sp_SendTorgLetter: participant, trader and the letter in
// "'%s',%d,'%s'", every double quote and apostrophe of the letter turned into a backquote.
std::string LetterParams(const std::string& participant, std::int32_t trader, const std::string& letter);
// The participant of a letter: the prefix and the number in eight digits ("%s%8.8d").
std::string LetterParticipant(const std::string& prefix, std::int32_t number);
