from inventory.models import Item
from inventory.store import Store


def make_item(sku: str, extra: object = None) -> Item:
    return Item(sku=sku, name=f"Item {sku}")


def test_reserve_respects_availability() -> None:
    store = Store()
    store.add(make_item("A-1"), 3)
    assert store.reserve("A-1", 2)
    assert not store.reserve("A-1", 2)
