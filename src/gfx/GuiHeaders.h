#pragma once
// Irrlicht's GUI headers for code that works with GUI elements. They reach
// the library's XML reader header, whose templates GCC rejects in C++20 mode;
// the GUI declarations only pass the reader by pointer, so a declaration of
// it stands in for that header here. (Code that reads XML includes the real
// header before this one.)
#ifndef __I_XML_READER_H_INCLUDED__
#define __I_XML_READER_H_INCLUDED__
namespace irr::io {
class IXMLReader;
}
#endif
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
