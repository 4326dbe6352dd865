/*
 * Checks that fillSquares, writing straight into an image's bitmap data, produces exactly the
 * pixels that juce::Graphics::fillRect does for the same squares. It uses four sizes from below
 * one pixel to three, one translucent and one opaque colour, and 400 random positions. Any
 * differing pixel fails the case.
 */
#include "PicturePixels.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

juce::Image striped()
{
    // Something under the squares that is not one colour, so a blend of the wrong order would show.
    juce::Image image(juce::Image::RGB, 61, 47, false);
    // Red grows with x and green with y, so every pixel of the background is different.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt(x, y,
                             juce::Colour((juce::uint8)(x * 4), (juce::uint8)(y * 5), (juce::uint8) 90));
    return image;
}

} // namespace

TEST(PicturePixels, SquaresComeOutAsTheRenderersFillRect)
{
    // Fixed seed, so every run draws the same squares.
    std::mt19937 random(7);
    // The range runs past the 61 by 47 image on every side, so squares get clipped at each edge.
    std::uniform_real_distribution<float> place(-3.0f, 64.0f);
    for (const float side : {0.3f, 1.2f, 2.4f, 3.0f})
        for (const juce::Colour colour : {juce::Colour(0x73e8d6a4), juce::Colour(0xffe0563b)})
        {
            // Squares inside, on and past the edges, many overlapping, at random fractions of a pixel.
            std::vector<float> squares;
            // Flat triples of x, y and side, the layout fillSquares reads; the count passed is the
            // size divided by three.
            for (int i = 0; i < 400; ++i)
                squares.insert(squares.end(), {place(random), place(random), side});

            juce::Image expected = striped();
            {
                juce::Graphics g(expected);
                g.setColour(colour);
                for (size_t i = 0; i < squares.size(); i += 3)
                    g.fillRect(juce::Rectangle<float>(squares[i], squares[i + 1], side, side));
            }
            juce::Image drawn = striped();
            {
                // The bitmap data is written back when it goes out of scope, at the closing brace,
                // before the pixels are read.
                juce::Image::BitmapData data(drawn, juce::Image::BitmapData::readWrite);
                gv::fillSquares(data, squares.data(), (int) squares.size() / 3, colour);
            }
            int differing = 0;
            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                    differing += drawn.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
            EXPECT_EQ(differing, 0) << side << " " << colour.toString();
        }
}
