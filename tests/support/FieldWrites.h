#pragma once
// Member writes through a script type's fields: for each field a script
// statement list that writes it in every form the field's type allows
// (increment, compound assignment, a member's write), and the check that
// the native field changed as those writes say, relative to its value
// before them.
//
//   numbers  x.f++; x.f += 2; ++x.f;        the value grows by 4
//   Vec2f    x.f.y -= 1; x.f.x = 4; x.f.x += 1;   (5, y - 1)
//   SColor   x.f.setRed(3); x.f.setAlpha(200);    red 3, alpha 200, the rest kept
//   bool     x.f = !x.f;                    flipped
//   string   x.f += "w";                    "w" appended
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

namespace fieldwrites {

struct Field
{
    std::string type; // the script type of the declaration
    std::string name;
    void* at;         // the native field of the object the script writes
};

inline std::string statements(const std::string& handle, const std::vector<Field>& fields)
{
    std::string out;
    for (const Field& f : fields) {
        const std::string x = handle + "." + f.name;
        if (f.type == "Vec2f")
            out += "\t" + x + ".y -= 1; " + x + ".x = 4; " + x + ".x += 1;\n";
        else if (f.type == "SColor")
            out += "\t" + x + ".setRed(3); " + x + ".setAlpha(200);\n";
        else if (f.type == "bool")
            out += "\t" + x + " = !" + x + ";\n";
        else if (f.type == "string")
            out += "\t" + x + " += \"w\";\n";
        else
            out += "\t" + x + "++; " + x + " += 2; ++" + x + ";\n";
    }
    return out;
}

// The fields' values before the script runs.
class Snapshot
{
public:
    explicit Snapshot(const std::vector<Field>& fields) : fields(fields)
    {
        for (const Field& f : fields) {
            Value v;
            if (f.type == "string")
                v.text = *static_cast<const std::string*>(f.at);
            else
                std::memcpy(v.bytes, f.at, size(f.type));
            before.push_back(v);
        }
    }

    // Every field holds what the writes make of its value before.
    void expectWritten() const
    {
        for (size_t i = 0; i < fields.size(); ++i)
            expectOne(fields[i], before[i]);
    }

private:
    struct Value
    {
        unsigned char bytes[16] = {};
        std::string text;
    };
    static size_t size(const std::string& type)
    {
        if (type == "u8" || type == "bool")
            return 1;
        if (type == "u16" || type == "s16")
            return 2;
        if (type == "Vec2f")
            return sizeof(Vec2f);
        return 4; // f32, int, s32, u32, SColor
    }
    template <typename T>
    static T as(const void* p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void expectOne(const Field& f, const Value& was)
    {
        SCOPED_TRACE(f.type + " " + f.name);
        const void* now = f.at;
        if (f.type == "u8")
            EXPECT_EQ(as<u8>(now), u8(as<u8>(was.bytes) + 4));
        else if (f.type == "u16")
            EXPECT_EQ(as<u16>(now), u16(as<u16>(was.bytes) + 4));
        else if (f.type == "s16")
            EXPECT_EQ(as<s16>(now), s16(as<s16>(was.bytes) + 4));
        else if (f.type == "int" || f.type == "s32")
            EXPECT_EQ(as<s32>(now), as<s32>(was.bytes) + 4);
        else if (f.type == "u32")
            EXPECT_EQ(as<u32>(now), as<u32>(was.bytes) + 4);
        else if (f.type == "f32")
            EXPECT_EQ(as<f32>(now), as<f32>(was.bytes) + 4.0f);
        else if (f.type == "bool")
            EXPECT_EQ(as<bool>(now), !as<bool>(was.bytes));
        else if (f.type == "Vec2f")
            EXPECT_EQ(as<Vec2f>(now), Vec2f(5, as<Vec2f>(was.bytes).Y - 1));
        else if (f.type == "SColor") {
            const SColor c = as<SColor>(now), old = as<SColor>(was.bytes);
            EXPECT_EQ(c.getRed(), 3u);
            EXPECT_EQ(c.getAlpha(), 200u);
            EXPECT_EQ(c.getGreen(), old.getGreen());
            EXPECT_EQ(c.getBlue(), old.getBlue());
        } else if (f.type == "string")
            EXPECT_EQ(*static_cast<const std::string*>(now), was.text + "w");
        else
            ADD_FAILURE() << "no writes for type " << f.type;
    }

    std::vector<Field> fields;
    std::vector<Value> before;
};

} // namespace fieldwrites
