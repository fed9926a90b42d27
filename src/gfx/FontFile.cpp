/*
 * Loads bitmap fonts for the GUI, letting the engine's loader run only after the index and its
 * images have passed the checks here. loadCheckedBitmapFont finds and reads the file, then
 * parseBitmapFontXml turns the text into textures and glyphs, with FontXmlReader supplying one
 * element at a time. The images are then placed in the driver's cache before the engine is asked
 * for the font, and that order matters because the engine looks them up by name. Afterwards the
 * result is compared with the textures prepared here. Failures travel upwards as a reason in an
 * error string, which reportFontProblem can print.
 */
#include "gfx/NoXmlReader.h"
#include "gfx/FontFile.h"

#include <IFileSystem.h>
#include <ITexture.h>
#include <IVideoDriver.h>

#include "gfx/GuiHeaders.h"
#include <IGUIFontBitmap.h>
#include <IGUISpriteBank.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unordered_set>

#include "console/Console.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "gfx/render2d/DriverTexture.h"

namespace {

// A strict reader of the small XML form of font files: elements with quoted
// attributes, comments, declarations; text between elements is ignored.
class FontXmlReader
{
public:
    // Keeps a reference, not a copy, so the text must outlive the reader.
    explicit FontXmlReader(const std::string& text) : s(text) {}

    // One tag, with its attribute values already decoded. closing is set only for the </name>
    // form; a self-closing tag such as <c .../> comes back as an ordinary element and no closing
    // one follows.
    struct Element
    {
        std::string name;
        std::map<std::string, std::string> attributes;
        bool closing = false;
    };

    // The next element; false at the end or on a fault (error set).
    bool next(Element& element, std::string& error)
    {
        // Only comments and declarations make this loop go round again; a tag returns from inside.
        // Nesting is not tracked, so matching closing tags with opening ones is left to the
        // caller.
        while (pos < s.size()) {
            const size_t open = s.find('<', pos);
            if (open == std::string::npos) {
                // Plain end of text: error is left untouched. The caller tells the end from a
                // fault by whether error is empty, so it must be empty before the first call.
                pos = s.size();
                return false;
            }
            pos = open;
            // Tested before the "<!" case below, which would match too and stop at the first '>'.
            // In <!-- a > b --> that would leave the rest of the comment to be read as text.
            if (s.compare(pos, 4, "<!--") == 0) {
                const size_t end = s.find("-->", pos + 4);
                if (end == std::string::npos)
                    return fail(error, "unterminated comment");
                pos = end + 3;
                continue;
            }
            if (s.compare(pos, 2, "<?") == 0 || s.compare(pos, 2, "<!") == 0) {
                const size_t end = s.find('>', pos);
                if (end == std::string::npos)
                    return fail(error, "unterminated declaration");
                pos = end + 1;
                continue;
            }
            ++pos;
            // The caller reuses one Element for the whole file; without this reset the attributes
            // of the previous tag would linger and be reported as duplicates.
            element = Element{};
            if (pos < s.size() && s[pos] == '/') {
                element.closing = true;
                ++pos;
            }
            // No blanks are skipped first, so "< c" is refused.
            if (!readName(element.name))
                return fail(error, "bad element name");
            // Each turn reads one name="value" pair, or ends the tag at '>' or '/>'.
            while (true) {
                skipBlanks();
                if (pos >= s.size())
                    return fail(error, "unterminated element");
                if (s[pos] == '>') {
                    ++pos;
                    return true;
                }
                if (s[pos] == '/' && pos + 1 < s.size() && s[pos + 1] == '>') {
                    pos += 2;
                    return true;
                }
                std::string key, value;
                if (!readName(key))
                    return fail(error, "bad attribute in <" + element.name + ">");
                skipBlanks();
                if (pos >= s.size() || s[pos] != '=')
                    return fail(error, "attribute " + key + " without a value");
                ++pos;
                skipBlanks();
                if (pos >= s.size() || (s[pos] != '"' && s[pos] != '\''))
                    return fail(error, "attribute " + key + " not quoted");
                // The value ends at the same kind of quote that opened it, so c='"' is a valid way
                // to give the double quote character.
                const char quote = s[pos++];
                const size_t end = s.find(quote, pos);
                if (end == std::string::npos)
                    return fail(error, "unterminated value of " + key);
                // Decoding comes after the end of the value is found, so an &quot; inside cannot
                // end it early.
                if (!decode(s.substr(pos, end - pos), value))
                    return fail(error, "bad entity in " + key);
                pos = end + 1;
                // emplace does not overwrite an existing key, so a repeated attribute is noticed
                // rather than silently resolved.
                if (!element.attributes.emplace(key, value).second)
                    return fail(error, "attribute " + key + " given twice");
            }
        }
        // Reached when the previous tag, comment or declaration ended exactly at the end of the
        // text; like the return above, it is not a fault.
        return false;
    }

private:
    static bool fail(std::string& error, const std::string& why)
    {
        error = why;
        return false;
    }
    void skipBlanks()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n'))
            ++pos;
    }
    // Takes the longest run of name characters at pos. An empty run, or one over 64 characters, is
    // a failure. The cast is needed because isalnum is undefined for negative char values.
    bool readName(std::string& name)
    {
        const size_t start = pos;
        while (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_' ||
                                  s[pos] == '-' || s[pos] == ':' || s[pos] == '.'))
            ++pos;
        name = s.substr(start, pos - start);
        return !name.empty() && name.size() <= 64;
    }
    // The engine's reader replaces the five predefined entities; a value
    // with any other is refused (the two readers must agree).
    static bool decode(const std::string& raw, std::string& out)
    {
        static const std::pair<const char*, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (size_t i = 0; i < raw.size();) {
            if (raw[i] == '<')
                return false;
            if (raw[i] != '&') {
                out.push_back(raw[i++]);
                continue;
            }
            bool known = false;
            // A single pass from left to right, whose output is not decoded again: "&amp;lt;"
            // becomes the text "&lt;", not '<'.
            for (const auto& [name, c] : entities) {
                const size_t n = std::char_traits<char>::length(name);
                if (raw.compare(i, n, name) == 0) {
                    out.push_back(c);
                    i += n;
                    known = true;
                    break;
                }
            }
            // A bare '&' and numeric references such as &#65; end up here too.
            if (!known)
                return false;
        }
        return true;
    }

    const std::string& s;
    size_t pos = 0;
};

// A whole decimal number in [lo, hi] (an optional minus sign, digits only).
bool readInt(const std::string& text, s32 lo, s32 hi, s32& out)
{
    // At most 8 characters, so the value stays below 100,000,000 and cannot overflow. Longer text
    // is refused even if it is only leading zeros.
    if (text.empty() || text.size() > 8)
        return false;
    size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        i = 1;
    // A lone minus sign is not a number.
    if (i >= text.size())
        return false;
    s64 value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    if (value < lo || value > hi)
        return false;
    out = s32(value);
    return true;
}

// "x1, y1, x2, y2": four numbers of digits apart by blanks and commas (the
// only form the engine's rectangle reader understands).
bool readRect(const std::string& text, BitmapFontGlyph& glyph)
{
    s32 values[4] = {0, 0, 0, 0};
    size_t i = 0;
    // Skips separators, then takes a run of digits. "10, 4, 18, 20" gives 10, 4, 18 and 20, a
    // glyph 8 wide and 16 high. With only three numbers the fourth run is empty and readInt
    // refuses it; a minus sign also stops the run and is refused.
    for (int n = 0; n < 4; ++n) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ','))
            ++i;
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (!readInt(text.substr(start, i - start), 0, s32(kMaxImageSide), values[n]))
            return false;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == ','))
        ++i;
    // Trailing blanks and commas are allowed; a fifth number or any other character is not.
    if (i != text.size())
        return false;
    glyph.x1 = values[0];
    glyph.y1 = values[1];
    glyph.x2 = values[2];
    glyph.y2 = values[3];
    // Corners must be in order. A side may be 0 or as much as kMaxGlyphSide: 512 passes, 513 does
    // not.
    return glyph.x2 >= glyph.x1 && glyph.y2 >= glyph.y1 && glyph.x2 - glyph.x1 <= kMaxGlyphSide &&
           glyph.y2 - glyph.y1 <= kMaxGlyphSide;
}

// The fallback applies only when the attribute is absent. One given as empty text stays empty, so
// index="" is refused by readInt instead of counting as 0.
std::string attribute(const FontXmlReader::Element& element, const char* name, const char* otherwise = "")
{
    auto it = element.attributes.find(name);
    return it == element.attributes.end() ? std::string(otherwise) : it->second;
}

// A glyph image's name: a plain relative file name (folders allowed), never
// leaving the font's folder.
bool safeImageName(const std::string& name)
{
    // Refuses absolute paths, backslashes, drive or scheme colons and ".." in any position, so a
    // name like "a..b.png" fails as well.
    if (name.empty() || name.size() > 200 || name[0] == '/' || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || name.find(':') != std::string::npos)
        return false;
    // Only printable ASCII, 0x20 to 0x7E, may appear.
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

// The size is found by seeking to the end and compared with the limit before memory is taken.
// Binary mode keeps that size equal to the number of bytes read.
bool readFileBounded(const std::string& path, size_t limit, std::string& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size_t(size) > limit) {
        error = "larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    in.seekg(0);
    out.assign(size_t(size), '\0');
    // An empty file skips the read and succeeds with empty text; the parser then refuses it for
    // having no <font>.
    if (size > 0 && !in.read(&out[0], size)) {
        error = "cannot be read";
        return false;
    }
    return true;
}

// Only '/' counts as a separator: "Fonts/a.xml" gives "Fonts", and a bare file name gives an empty
// string.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Checks each element as it arrives, then the rules that need the whole file. It fills out as it
// goes, so after a failure out may be partly filled; parseBitmapFontXml clears it.
bool parseInto(const std::string& text, BitmapFontDescription& out, std::string& error)
{
    out = BitmapFontDescription{};
    if (text.size() > kMaxFontFileBytes) {
        error = "file too large";
        return false;
    }
    // This also refuses a UTF-8 byte-order mark and UTF-16 text, whose ASCII characters contain
    // zero bytes.
    for (unsigned char c : text)
        if (c >= 0x80 || c == 0) {
            error = "not a plain text font index";
            return false;
        }
    FontXmlReader reader(text);
    FontXmlReader::Element element;
    bool inFont = false, sawFont = false;
    std::set<u32> textureIndices;
    while (reader.next(element, error)) {
        // Only </font> matters; after it, further Texture and c elements are ignored.
        if (element.closing) {
            if (element.name == "font")
                inFont = false;
            continue;
        }
        if (element.name == "font") {
            // sawFont stays set after </font>, unlike inFont, so a second font is refused even
            // when the first is closed.
            if (sawFont) {
                error = "more than one <font>";
                return false;
            }
            if (attribute(element, "type") != "bitmap") {
                error = "not a bitmap font";
                return false;
            }
            sawFont = inFont = true;
            continue;
        }
        if (!inFont)
            continue;
        if (element.name == "Texture") {
            BitmapFontTexture texture;
            s32 index = 0;
            // A missing index means 0, so a font with one image need not give it.
            if (!readInt(attribute(element, "index", "0"), 0, s32(kMaxFontTextures) - 1, index)) {
                error = "texture index out of range";
                return false;
            }
            texture.index = u32(index);
            texture.fileName = attribute(element, "filename");
            if (!safeImageName(texture.fileName)) {
                error = "bad texture file name";
                return false;
            }
            // Anything but the exact text "false" counts as having alpha, a missing attribute
            // included.
            texture.hasAlpha = attribute(element, "hasAlpha") != "false";
            if (!textureIndices.insert(texture.index).second) {
                error = "texture index given twice";
                return false;
            }
            // Kept in file order, which need not be index order; use the entry's index, not its
            // position, to match glyphs to images.
            out.textures.push_back(texture);
        } else if (element.name == "c") {
            if (out.glyphs.size() >= kMaxFontGlyphs) {
                error = "too many glyphs";
                return false;
            }
            BitmapFontGlyph glyph;
            const std::string c = attribute(element, "c");
            if (c.empty()) {
                error = "glyph without a character";
                return false;
            }
            // Only the first byte counts, taken after entity decoding: c="&amp;" gives '&', code
            // 38. The ASCII check above makes that byte a whole character.
            glyph.character = static_cast<unsigned char>(c[0]);
            if (!readRect(attribute(element, "r"), glyph)) {
                error = "bad glyph rectangle";
                return false;
            }
            s32 texture = 0;
            if (!readInt(attribute(element, "i", "0"), 0, s32(kMaxFontTextures) - 1, texture)) {
                error = "glyph texture out of range";
                return false;
            }
            // Whether this texture is declared is checked after the loop, because its Texture
            // element may come later in the file.
            glyph.texture = u32(texture);
            if (!readInt(attribute(element, "u", "0"), -kMaxGlyphHang, kMaxGlyphHang, glyph.underhang) ||
                !readInt(attribute(element, "o", "0"), -kMaxGlyphHang, kMaxGlyphHang, glyph.overhang)) {
                error = "bad glyph hang";
                return false;
            }
            out.glyphs.push_back(glyph);
        }
    }
    // next() returns false both at the end and on a fault; a non-empty error means the latter.
    if (!error.empty())
        return false;
    if (!sawFont) {
        error = "no <font> element";
        return false;
    }
    // This must come before the gap check, which reads the highest element of the set and needs
    // one to exist.
    if (out.textures.empty() || out.glyphs.empty()) {
        error = out.textures.empty() ? "no texture" : "no glyph";
        return false;
    }
    // Every index up to the highest is declared (the engine leaves gaps empty).
    if (*textureIndices.rbegin() + 1 != textureIndices.size()) {
        // Indices are unique, so highest + 1 equals the count only when they run from 0 without
        // holes: {0, 1, 2} gives 3 and 3, {0, 1, 3} gives 4 and 3. loadCheckedBitmapFont relies on
        // this when it sizes its list by count and addresses it by index.
        error = "texture indices have gaps";
        return false;
    }
    for (const BitmapFontGlyph& glyph : out.glyphs)
        if (!textureIndices.count(glyph.texture)) {
            error = "glyph names a texture that is not declared";
            return false;
        }
    return true;
}

} // namespace

// Clears error first, because parseInto takes any text in it as a reader fault.
bool parseBitmapFontXml(const std::string& text, BitmapFontDescription& out, std::string& error)
{
    error.clear();
    if (parseInto(text, out, error))
        return true;
    out = BitmapFontDescription{};
    return false;
}

void reportFontProblem(const std::string& path, const std::string& reason)
{
    static std::unordered_set<std::string> reported;
    // The key joins path and reason, so one font can be reported again for a different reason. The
    // size is tested first, so after 256 pairs the set stops growing and nothing more is printed.
    if (reported.size() >= 256 || !reported.insert(path + '\n' + reason).second)
        return;
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING, "Font %s refused: %s", path.c_str(), reason.c_str());
}

irr::gui::IGUIFont* loadCheckedBitmapFont(irr::gui::IGUIEnvironment* environment, irr::video::IVideoDriver* driver,
                                          const std::string& wanted, std::string& error)
{
    if (!environment || !driver || !environment->getFileSystem()) {
        error = "no video driver";
        return nullptr;
    }
    CFileMatcher matcher;
    matcher.search(wanted);
    // This resolved path serves both the read here and the engine's getFont below, so both are
    // given the same file name.
    const std::string path = matcher.getFirst();
    if (path.empty()) {
        error = "not found";
        return nullptr;
    }
    std::string text;
    if (!readFileBounded(path, kMaxFontFileBytes, text, error))
        return nullptr;
    BitmapFontDescription font;
    if (!parseBitmapFontXml(text, font, error))
        return nullptr;

    // The glyph images, decoded by the image reader and cached under the
    // name the engine's loader asks the driver for: the absolute path of the
    // file beside the font (it must be there, so that the name is certain).
    irr::io::IFileSystem* files = environment->getFileSystem();
    const std::string folder = folderOf(path);
    // One slot per image, addressed by index. The parser guarantees indices 0 to n - 1, each once,
    // so no access is out of range and no slot stays null after the loop.
    std::vector<irr::video::ITexture*> textures(font.textures.size(), nullptr);
    for (const BitmapFontTexture& entry : font.textures) {
        const std::string beside = folder.empty() ? entry.fileName : folder + "/" + entry.fileName;
        if (!files->existFile(beside.c_str())) {
            error = "glyph image " + entry.fileName + " missing";
            return nullptr;
        }
        const std::string engineName = files->getAbsolutePath(beside.c_str()).c_str();
        // An image already cached under this name, for instance from an earlier load of the same
        // font, is reused instead of decoded again.
        irr::video::ITexture* texture = driver->findTexture(engineName.c_str());
        if (!texture) {
            CFileMatcher imageMatcher;
            imageMatcher.search(beside);
            std::string imagePath = imageMatcher.getFirst();
            // The pixels may come from the path the matcher finds, or from the file beside the
            // font if it finds none. Either way the texture is stored under engineName, the name
            // the engine will ask for.
            if (imagePath.empty())
                imagePath = beside;
            ArgbImage image;
            std::string imageError;
            if (!readImageFile(imagePath, image, imageError)) {
                error = "glyph image " + entry.fileName + ": " + imageError;
                return nullptr;
            }
            // Only the far corner needs checking, since the parser has ensured 0 <= x1 <= x2 and
            // likewise for y. In an image 256 wide, x2 = 256 passes and 257 is refused. Done
            // before the texture is made, so a bad font leaves no texture for this image.
            for (const BitmapFontGlyph& glyph : font.glyphs)
                if (glyph.texture == entry.index && (u32(glyph.x2) > image.width || u32(glyph.y2) > image.height)) {
                    error = "a glyph lies outside its image " + entry.fileName;
                    return nullptr;
                }
            texture = makeTextureFromImage(driver, image, engineName);
            if (!texture) {
                error = "glyph image " + entry.fileName + " made no texture";
                return nullptr;
            }
        } else {
            // A cached texture has no decoded image to measure here. The original size is used
            // because the driver may have scaled its copy, while glyph rectangles are in pixels of
            // the source image.
            const irr::core::dimension2d<irr::u32> size = texture->getOriginalSize();
            for (const BitmapFontGlyph& glyph : font.glyphs)
                if (glyph.texture == entry.index && (u32(glyph.x2) > size.Width || u32(glyph.y2) > size.Height)) {
                    error = "a glyph lies outside its image " + entry.fileName;
                    return nullptr;
                }
        }
        textures[entry.index] = texture;
    }

    // Counted after the images above are in place, so any rise during getFont means the engine
    // loaded an image itself.
    const irr::u32 texturesBefore = driver->getTextureCount();
    irr::gui::IGUIFont* loaded = environment->getFont(path.c_str());
    if (!loaded) {
        error = "the font loader refused it";
        return nullptr;
    }
    // Every image of the font must be one made above (none loaded by the engine).
    bool ours = driver->getTextureCount() == texturesBefore;
    // The type is checked before the cast, which would be invalid for another kind of font. Each
    // bank slot must then hold the very texture prepared for that index, which catches a different
    // image that was already cached and so did not change the count.
    if (loaded->getType() == irr::gui::EGFT_BITMAP) {
        auto* bitmap = static_cast<irr::gui::IGUIFontBitmap*>(loaded);
        irr::gui::IGUISpriteBank* bank = bitmap->getSpriteBank();
        for (size_t i = 0; bank && i < textures.size(); ++i)
            ours = ours && bank->getTexture(irr::u32(i)) == textures[i];
    }
    if (!ours) {
        // The environment keeps fonts it has loaded; removing this one stops a later getFont for
        // the same path from handing it out.
        environment->removeFont(loaded);
        error = "the font loader took other images";
        return nullptr;
    }
    // The environment keeps ownership, so the caller must not drop the font unless it has grabbed
    // it.
    return loaded;
}
