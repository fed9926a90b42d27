#pragma once
// Irrlicht's scene and GUI headers reach the library's XML reader header,
// whose templates GCC rejects in C++20 mode (constructors declared with their
// template arguments). Nothing here reads XML through Irrlicht, and those
// headers only pass the reader by pointer, so a declaration stands in for the
// header. Include this before the first Irrlicht header of a source that
// reaches it; the build test "NoSourceReachesIrrlichtXml" lists any that do
// not.
#ifndef __I_XML_READER_H_INCLUDED__
#define __I_XML_READER_H_INCLUDED__
namespace irr::io {
class IXMLReader;
class IXMLReaderUTF8;
}
#endif
