#pragma once

#include <QString>

// Fields of a DCC offer as they stand on the wire (inside a CTCP DCC line),
// shared by the side that reads offers (the connection) and the side that
// writes them (the DCC sockets' offers and passive answers).
namespace DCCWire {

// The dotted address of an offer's address number: the number modulo 2^32,
// a negative one (-0.0 included) taken as its two's complement by adding 2^32
// before the fraction is dropped, so -0.5 is 255.255.255.255 and -1.5 is
// 255.255.255.254. A number that is not finite gives 0.0.0.0.
QString addressOf(double number);

// The file-name field for a name going out. A name is read back from between
// double quotes when its field opens with one, so a name that holds a blank
// (or opens with a quote, or is empty) is written quoted. A quoted name cannot
// hold a quote of its own: one inside such a name is written as '_'.
QString fileNameField(const QString& name);

} // namespace DCCWire
