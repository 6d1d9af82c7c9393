// The class NotificationObject: its properties read its fields, and it owns
// the reference on its name.
#include "notifications/notification_classes.h"

namespace {

using notification_test::NewObject;
using notification_test::NotificationTest;

// A fixture named after the class under test, so the test is reported as
// NotificationObject.<name>.
class NotificationObject : public NotificationTest {};

TEST_F(NotificationObject, PropertiesReadTheFieldsAndDestructionReleasesTheName)
{
    ClassTable *cls = MacOSDistributedNotifications_NotificationObject_Lookup();
    ASSERT_STREQ(cls->name, "_MacOSDistributedNotifications.NotificationObject");
    // Checks the three properties in order by name and type code. A nil setter makes each one
    // read-only.
    ASSERT_EQ(cls->propertyCount, 3u);
    const struct {
        const char *name;
        const char *type;
    } kProperties[] = {{"Name", "s"}, {"Obj", "p"}, {"UserInfoDictionary", "p"}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(cls->properties[i].name, kProperties[i].name);
        EXPECT_STREQ(cls->properties[i].type, kProperties[i].type);
        EXPECT_EQ(cls->properties[i].setter, nullptr) << kProperties[i].name;
    }
    using TextGetter = RuntimeString *(*)(RuntimeObject *);
    using PointerGetter = void *(*)(RuntimeObject *);
    // The getters are cast to their real signatures. The text getter hands back a string reference
    // that the caller must unlock.
    const auto name_of = reinterpret_cast<TextGetter>(cls->properties[0].getter);
    const auto object_of = reinterpret_cast<PointerGetter>(cls->properties[1].getter);
    const auto user_info_of = reinterpret_cast<PointerGetter>(cls->properties[2].getter);

    // Made without a name, it answers "".
    RuntimeObject *notification = NewObject(cls);
    RuntimeString *name = name_of(notification);
    // A fresh object's Name is an empty string, not nil.
    EXPECT_EQ(name->length, 0u);
    RuntimeUnlockString(name);

    int object = 0, userInfo = 0;
    RuntimeString *text = RuntimeNewString("AppleInterfaceThemeChangedNotification", 38);
    // Fields are written directly in the order name, object, user info.
    NotificationFields *fields = RUNTIME_FIELDS(notification, NotificationFields);
    RuntimeLockString(text); // the object's own reference
    *fields = {text, &object, &userInfo};

    name = name_of(notification);
    // The getter returns the stored string itself, not a copy.
    EXPECT_EQ(name, text);
    RuntimeUnlockString(name);
    EXPECT_EQ(object_of(notification), &object);
    EXPECT_EQ(user_info_of(notification), &userInfo);

    // Destroying the object drops its reference on the name, leaving only the test's, which is 1.
    RuntimeUnlockObject(notification);
    EXPECT_EQ(RuntimeStringRefCount(text), 1);
    RuntimeUnlockString(text);
}

} // namespace
