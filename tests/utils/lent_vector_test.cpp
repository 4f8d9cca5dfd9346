/*
 * Checks that a vector lent for one pass hands its storage on to the next, empty but with its
 * capacity kept. The passes are nested scopes, and the end of a scope is what gives the storage
 * back. Each test uses its own tag type.
 */
#include "utils/lent_vector.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct FirstPass {};
struct OtherPass {};

TEST(LentVector, GivesBackItsStorageEmptyToTheNextPass) {
    const int* storage = nullptr;
    {
        LentVector<int, FirstPass> items;
        for (int i = 0; i < 1000; ++i) items->push_back(i);
        // Read after the last push, since growing moves the items; later only the address is
        // compared.
        storage = items->data();
    }
    LentVector<int, FirstPass> again;
    EXPECT_TRUE(again->empty());
    EXPECT_GE(again->capacity(), 1000u);
    EXPECT_EQ(again->data(), storage);
}

TEST(LentVector, ANestedPassWorksOnItsOwnVectorAndTheLargerIsKept) {
    {
        LentVector<int, OtherPass> outer;
        outer->assign({1, 2, 3});
        {
            LentVector<int, OtherPass> inner;
            EXPECT_TRUE(inner->empty());
            for (int i = 0; i < 500; ++i) inner->push_back(i);
            EXPECT_NE(inner->data(), outer->data());
        }
        // The nested pass leaves the outer one's items alone.
        EXPECT_EQ(*outer, (std::vector<int>{1, 2, 3}));
    }
    // The inner vector went back first and the smaller outer one after it, which must not replace
    // the larger storage.
    LentVector<int, OtherPass> next;
    EXPECT_TRUE(next->empty());
    EXPECT_GE(next->capacity(), 500u);
}

TEST(LentVector, DestroysTheItemsOfAPassWhenItEnds) {
    struct PointerPass {};
    auto shared = std::make_shared<int>(7);
    {
        LentVector<std::shared_ptr<int>, PointerPass> items;
        items->push_back(shared);
        items->push_back(shared);
        EXPECT_EQ(shared.use_count(), 3);
    }
    // The kept storage holds no copies past the pass.
    EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
