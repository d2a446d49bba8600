// The stat string: a game's settings block (flags, map size, checksum, map
// path, host name) as it travels in LAN announcements and hosted-game
// messages, encoded so that no zero byte appears before its end.
//
// QtCore only: the game module compiles the same decoder.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>

// The encoder's working type.
using ByteVector = std::vector<quint8>;

// Groups of a mask byte and up to seven data bytes; a data byte whose mask
// bit is clear was stored as its value plus 1. A stored 0x00 under a clear
// bit (the encoded terminator) decodes to 0xFF.
QByteArray decodeStatString(QByteArray encoded);

// Odd bytes are kept and marked in the mask, even bytes are stored plus 1.
// A final 0xFF becomes 0x00, so a string decoded with its terminator ends
// with a zero byte again once encoded.
ByteVector encodeStatString(ByteVector decoded);

ByteVector byteArrayToBytes(QByteArray bytes);
QByteArray bytesToByteArray(ByteVector bytes);

// The index three zero-byte searches settle on in a decoded stat string:
// the first pair of zero bytes, the next zero byte two past it, and the next
// zero byte after that. With the game's own layout (and the host name's end
// being the first pair) it is the zero field after the game flags; the
// checksum starts 5 bytes and the map path 9 bytes past it. -1 when the
// last search finds nothing.
int findStatStringAnchor(const QByteArray &decoded);

// The map's file name without folders and without a ".w3x" ending, from an
// encoded stat string. Writes the decoded string and the path found to the
// debug output.
QByteArray mapNameFromStatString(QByteArray encoded);
