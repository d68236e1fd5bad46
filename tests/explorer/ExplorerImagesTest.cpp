// The explorer's pictures: every tree image and every command of the window
// is a picture (no letter square), the tree images all differ, and the
// standard commands take the icon theme's images.
#include <gtest/gtest.h>

#include <QAction>

#include <set>
#include <string>

#include "baseui/ImageLists.h"
#include "baseui/ThemeIcons.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/ExploreDb.h"
#include "explorer/ExplorerImages.h"
#include "support/LetterGlyphs.h"

namespace korvo::test {
namespace {

TEST(ExplorerImagesTest, TreeImagesAreDistinctPictures) {
    const TImageList& images = ExplorerTreeImages();
    ASSERT_EQ(images.Count(), ExplorerIconRelations + 1);
    std::set<QByteArray> digests;
    for (int i = 0; i < images.Count(); ++i) {
        const QIcon icon(images.Image(i));
        EXPECT_TRUE(IsPicture(icon)) << i;
        EXPECT_EQ(images.Image(i).size(), QSize(16, 16)) << i;
        digests.insert(IconDigest(icon));
    }
    EXPECT_EQ(digests.size(), static_cast<size_t>(images.Count()));
}

TEST(ExplorerImagesTest, EveryCommandOfTheWindowHasAPicture) {
    TExploreDbForm form(nullptr, nullptr);
    int commands = 0;
    for (const QAction* action : form.findChildren<QAction*>()) {
        if (action->objectName().isEmpty()) continue;
        ++commands;
        EXPECT_TRUE(IsPicture(action->icon())) << action->objectName().toStdString();
    }
    EXPECT_EQ(commands, 19);
    // The standard commands are the theme's, the creation commands show what they create.
    EXPECT_EQ(IconDigest(form.Action("DeleteAction")->icon()), IconDigest(ThemeIcon("edit-delete")));
    EXPECT_EQ(IconDigest(form.Action("NewLayerAction")->icon()),
              IconDigest(QIcon(ExplorerTreeImages().Image(ExplorerIconLayer))));
}

} // namespace
} // namespace korvo::test
